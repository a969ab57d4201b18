#include "config/settings.h"
#include "run/runcmd.h"
#include "support/board.h"

#include <filesystem>
#include <gtest/gtest.h>

using testsupport::tempboard;

TEST(runcmd, passes_the_exit_code_through) {
  settings.comspec = "/bin/sh";
  struct { const char *line; int rc; } cases[] = {
      {"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"false", 1},
      {"kill -KILL $$", 128 + 9}, // an archiver that crashes fails too
      {"no-such-program-here 2> /dev/null", 127},
  };
  for (auto &c : cases) EXPECT_EQ(runcmd(c.line), c.rc) << c.line;
}

TEST(runcmd, hands_the_line_to_the_command_processor_as_one_argument) {
  tempboard b;
  b.write("bin/argsh", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + b.path("args") + "'\n");
  std::filesystem::permissions(b.path("bin/argsh"), std::filesystem::perms::owner_all);
  settings.comspec = b.path("bin/argsh");
  EXPECT_EQ(runcmd("unzip -tq 'a b.zip'> /dev/null"), 0);
  EXPECT_EQ(b.read("args"), "2|-c|unzip -tq 'a b.zip'> /dev/null|");
}

TEST(runcmd, gives_127_when_the_command_processor_cannot_start) {
  tempboard b;
  b.write("notaprogram", "just text");
  for (std::string comspec : {std::string(), std::string("/nonexistent/sh"), b.path("notaprogram"),
                              b.path("up")}) {
    settings.comspec = comspec;
    EXPECT_EQ(runcmd("exit 0"), 127) << comspec;
  }
}
