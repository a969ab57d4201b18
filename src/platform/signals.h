// The signals that ask an interactive mode or a service to stop.
#pragma once
#include <functional>

namespace platform {

// Signal numbers the callers name.
extern const int sig_term, sig_int, sig_hup, sig_quit;

// From now on the signals given (of sig_term, sig_int, sig_hup and
// sig_quit) no
// longer end the process: each one calls handler with its number, on a
// thread of its own, so the handler may take locks, wake waits and end
// the process in an orderly way. Programs started later get the default
// back. Call once.
void catch_stop_signals(std::initializer_list<int> signals, std::function<void(int)> handler);

// Output to the terminal never stops the process while it runs in the
// background of one (a terminal set to "stty tostop" stops a background
// writer with SIGTTOU): the signal is ignored, here and in the programs it
// starts. The mode of the terminal is changed only in the foreground all
// the same (platform/terminal.h).
void write_in_background();

} // namespace platform
