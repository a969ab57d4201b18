/*
 * Hands the arguments to kelvra_main, after taking the name shown in usage lines from the last
 * part of argv[0].
 */
#include "app/startup.h"
#include "base/runstate.h"

#include <string>

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (argc > 0 && argv[0] && *argv[0]) {
    std::string called = argv[0];
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    runstate.progname = called.substr(called.rfind('/') + 1);
  }
  kelvra_main(args);
}
