// Running programs and ending the process.
#pragma once
#include <string>
#include <vector>

namespace platform {

// Starts argv[0] (looked up on PATH when it holds no slash) with the
// current directory, environment and standard streams of this process and
// waits for it. The exit code; 128 + signal when a signal ended it; 127
// when it could not be started.
int run_program(const std::vector<std::string> &argv);

// Ends the process at once with the status; nothing else runs.
[[noreturn]] void exit_process(int status);

} // namespace platform
