/*
 * Holds the one run state and build identity, and prints debug lines through screenln, which
 * replaces control bytes in them.
 */
#include "base/runstate.h"
#include "base/callertext.h"
#include "platform/console.h"

runstaterec runstate;

const char *const version_banner = "Kelvra v1.0";
const char *const build_date = "Sun Jul  7 12:13:44 utc 1996";
const int build_number = 574;

void dbg(const std::string &line) {
  if (runstate.verbose) screenln(line);
}

void dbg2(const std::string &line) {
  if (runstate.verbose2) screenln(line);
}
