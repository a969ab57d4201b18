# Installs the files that live outside the prefix when it is /usr, as a
# Debian package has them: the answer daemon's unit, naming the program
# where it was installed, and, under /etc, the configuration and the log
# rotation. Under any other prefix they go below it, so a trial install
# never writes to the machine's /etc. KELVRA_SOURCE and KELVRA_BINDIR are
# set before this runs.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc /etc)
else()
  set(etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()
file(INSTALL "${KELVRA_SOURCE}/examples/board.sconf" DESTINATION "${etc}/kelvra"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${KELVRA_SOURCE}/examples/logrotate" DESTINATION "${etc}/logrotate.d" RENAME kelvra
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(READ "${KELVRA_SOURCE}/examples/kelvra-ansdaemon.service" unit)
string(REPLACE "/usr/bin/kelvra" "${CMAKE_INSTALL_PREFIX}/${KELVRA_BINDIR}/kelvra" unit "${unit}")
set(dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(MAKE_DIRECTORY "${dest}")
file(WRITE "${dest}/kelvra-ansdaemon.service" "${unit}")
message(STATUS "Installing: ${dest}/kelvra-ansdaemon.service")
