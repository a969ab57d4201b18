// The one orderly end of the process. Every mode, every configuration
// error and every usage error ends here with its status; run-time failures
// end in the crash handler instead.
#pragma once
#include <string>

// Exit statuses besides 0 (a run that reached its end, a verdict given)
// and 42 (the usage text, an invalid node number): a script and systemd's
// Restart=on-failure can tell a board that needs its SysOp.
constexpr int exit_configerror = 1; // the configuration is wrong; nothing was checked
constexpr int exit_crash = 2;       // a run-time failure ended the run
// A run ended by SIGHUP or SIGTERM ends with 128 + the signal, as a shell
// reports a process the signal ended.

// What a mode must do at every orderly end before the goodbye (the
// console takes its threads down and puts messages back).
using endprocedure = void (*)();
void setendprocedure(endprocedure p);
// What the run layer does after it: it closes the run marker, so no end
// leaves the board's script waiting. It gets the status the process ends
// with and gives back the one to use.
using runendprocedure = int (*)(int status);
void setrunendprocedure(runendprocedure p);

// The end procedures, the goodbye line under --verbose, the terminal put
// back, then the process ends with status.
[[noreturn]] void quit(int status);
// message as one line, then quit.
[[noreturn]] void stop(const std::string &message, int status = 0);
// A line about something wrong: on standard output, and also on standard
// error when standard output is no terminal (the board's script sends it
// to /dev/null) and standard error goes elsewhere, so the SysOp sees it in
// the script's log or the journal, once.
void problemline(const std::string &message);
// A configuration error: its line as problemline, then the end with
// exit_configerror.
[[noreturn]] void configerror(const std::string &message);
