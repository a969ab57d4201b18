// Running programs and ending the process.
#pragma once
#include <string>
#include <vector>

namespace platform {

// How a child starts. It inherits this process's environment and, unless
// said otherwise here, its current directory and standard streams: the
// process's own current directory is never changed, so the child's is set
// here instead, for one child alone.
struct runoptions {
  std::string cwd;         // empty: this process's own
  bool nullinput = false;  // standard input from /dev/null
  bool nulloutput = false; // standard output to /dev/null
  // Variables set in the child's environment, "NAME=value" each, over
  // those it inherits.
  std::vector<std::string> setenv;
  // The child leads a process group of its own, with what it starts: the
  // interrupt keys of the terminal (Ctrl-C, Ctrl-\) reach only this
  // process, which ends the child's work at a point of its own. Such a
  // child must not read the terminal (nullinput).
  bool owngroup = false;
};

// Starts argv[0] (looked up on PATH when it holds no slash) and waits for
// it. The exit code; 128 + signal when a signal ended it; 127 when it
// could not be started, and then *started is false.
int run_program(const std::vector<std::string> &argv, const runoptions &opt = {},
                bool *started = nullptr);

// The file a child started in directory cwd (empty: ours) would run for
// name: name itself when it holds a slash, else the first executable
// regular file of that name along PATH, as the shells look it up. Empty
// when there is none.
std::string find_program(const std::string &name, const std::string &cwd);

// Ends the process at once with the status; nothing else runs.
[[noreturn]] void exit_process(int status);

} // namespace platform
