// What every fuzz target needs: a scratch directory of its own for the
// files it feeds in, and the program's orderly ends (a message, then the
// status) turned into a return to the fuzzer, while a run-time error, which
// the board would see as "crash", stays a finding.
#pragma once
#include <string>

namespace fuzzsupport {

// Thrown by the orderly stop instead of ending the process.
struct ended {};

// Once per process: the scratch directory, standard output to /dev/null,
// the settings' tmpdir and bbsdir in the scratch directory.
void setup();
const std::string &scratch();
// The data as the file name in the scratch directory; its path.
std::string put(const std::string &name, const std::string &data);
std::string get(const std::string &name);

// Runs f; false when it ended the program in an orderly way.
template <typename F> bool survives(F f) {
  try {
    f();
    return true;
  } catch (const ended &) {
    return false;
  }
}

// Aborts (a finding) with the message when the condition does not hold.
void require(bool condition, const char *what);

} // namespace fuzzsupport
