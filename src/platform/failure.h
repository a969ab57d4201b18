// The one place where failed operations become run-time errors.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Receives a run-time error (code of the classic run-time table and the
// code location); installed by the program frame, never returns.
using failure_hook = void (*)(int code, uint32_t location);
void set_failure_hook(failure_hook hook);

// Called before the process dies so a console in raw mode is put back.
using restore_hook = void (*)();
void set_restore_hook(restore_hook hook);
void run_restore_hook();

// errno of a failed file operation mapped to a run-time error code.
int errno_code(int err, bool writing, bool parent_exists);

// Ends in the failure hook with the code for err.
[[noreturn]] void fail_errno(int err, bool writing, const char *path);
[[noreturn]] void fail_code(int code);
// The path fail_errno was given on this thread; empty when it had none.
const std::string &failed_path();

// Signal handlers for faults (alternate stack), allocation failure, and
// SIGXFSZ ignored so an over-large write fails instead of killing us.
void install_fault_handlers();
// For platform/signals.h: the thread that reports faults also takes the
// stop signals, and at the first one starts the thread that runs handler
// for each, in order. False when a handler was taken before, or when no
// such thread can be had.
bool take_stop_signals(std::function<void(int)> handler);
// From a signal handler: sig is passed on to that handler.
void pass_stop_signal(int sig);
// Every thread needs its own alternate signal stack.
void prepare_thread_signal_stack();
void release_thread_signal_stack(); // before the thread ends

} // namespace platform
