// The one orderly end of the process. Every mode, every configuration
// error and every usage error ends here with its status; run-time failures
// end in the crash handler instead.
#pragma once
#include <string>

// What must happen at every orderly end before the goodbye: the run layer
// closes the run marker here, so no end leaves the board's script waiting.
using endprocedure = void (*)();
void setendprocedure(endprocedure p);

// The end procedure, the goodbye line under --verbose, the terminal put
// back, then the process ends with status.
[[noreturn]] void quit(int status);
// message as one line, then quit.
[[noreturn]] void stop(const std::string &message, int status = 0);
