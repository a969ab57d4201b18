# Installs the answer daemon's unit with the path the program is installed
# under (KELVRA_UNIT and KELVRA_BINDIR are set before this runs).
file(READ "${KELVRA_UNIT}" unit)
string(REPLACE "/usr/bin/kelvra" "${CMAKE_INSTALL_PREFIX}/${KELVRA_BINDIR}/kelvra" unit "${unit}")
set(dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(MAKE_DIRECTORY "${dest}")
file(WRITE "${dest}/kelvra-ansdaemon.service" "${unit}")
message(STATUS "Installing: ${dest}/kelvra-ansdaemon.service")
