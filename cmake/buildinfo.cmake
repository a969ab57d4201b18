# Writes OUT, the header that gives --version the commit a build is made
# from and the date of that build. Run at every build; the file is
# rewritten only when the commit changes, so nothing else is rebuilt.
execute_process(COMMAND git -C "${SRC}" describe --always --dirty --abbrev=12
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
endif()
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old MATCHES "buildinfo_commit = \"${commit}\"")
  string(TIMESTAMP now "%Y-%m-%d %H:%M UTC" UTC)
  file(WRITE "${OUT}" "#pragma once\ninline constexpr const char *buildinfo_commit = \"${commit}\";\ninline constexpr const char *buildinfo_date = \"${now}\";\n")
endif()
