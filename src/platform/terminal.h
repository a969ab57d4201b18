// The terminal behind standard input and output: whether there is one, its
// character set, raw key input and the wait for a key.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

bool stdin_is_terminal();
bool stdout_is_terminal();
// Standard input is a terminal and this process is in its foreground: only
// then may the process change the terminal's mode or read keys from it
// (in the background both stop it, SIGTTOU and SIGTTIN). A terminal
// that is not the controlling one counts when there is none.
bool stdin_in_foreground();
// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), for
// example "UTF-8"; "ANSI_X3.4-1968" when none is set or it is not
// installed. The process's own locale stays as it is.
std::string locale_codeset();

// Standard input switched to raw key input for as long as the object
// lives: no line editing, no echo, Enter arrives as CR; the interrupt keys
// still raise their signals and output still turns LF into CR LF. Does
// nothing when standard input is not a terminal or the process is not in
// its foreground.
//
// The mode found before is put back by the destructor, by the restore hook
// of platform/failure.h (the crash handler and every orderly end run it),
// and by restore_terminal. SIGTERM, SIGINT, SIGHUP and SIGQUIT whose
// disposition is the default at that moment restore it too and then end
// the process as they would have; a handler installed by the program is
// left alone and has to call restore_terminal itself.
class rawmode {
public:
  rawmode();
  ~rawmode();
  rawmode(const rawmode &) = delete;
  rawmode &operator=(const rawmode &) = delete;
};

// Puts back the mode the last rawmode found, once; nothing when none is in
// force. Async-signal-safe: a signal handler may call it.
void restore_terminal();
// Puts the terminal back for good at the process's end: a rawmode made
// afterwards, on any thread, leaves the terminal as it is. Not for signal
// handlers.
void end_terminal();
// What the process still has to show before the terminal is given back at
// its end (the console's messages, for example): proc runs once, then
// end_terminal. The restore hook of platform/failure.h, which every orderly
// end and the crash handler run, does both; rawmode installs it too.
void set_last_output(void (*proc)());

// Waits up to timeout_ms (0: not at all; negative: for ever) until standard
// input can be read without blocking; true then. The end of the input
// counts as readable.
bool input_ready(int timeout_ms);
// Reads up to n bytes that standard input holds, waiting for the first;
// 0 at the end of the input (a read error or a hang-up counts as its end).
size_t read_input(char *buf, size_t n);

} // namespace platform
