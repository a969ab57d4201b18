// The end of every run: a run-time failure on any thread ends here with a
// report, "-" in the run marker, "crash" in sout and status exit_crash; a
// normal end says goodbye under --verbose.
#pragma once
#include <cstdint>
#include <string>

// Also makes every orderly end (quit) close a run that was started, and
// mark one that ends without its verdict.
void installcrashhandler();
[[noreturn]] void crashhandler(int code, uint32_t location);
// From now on SIGTERM and SIGHUP (a caller dropping carrier) end an upload
// or conversion run in order: a line saying so, "crash" in sout and "-" in
// srun, the upload left where it was, status 128 + the signal. A stop that
// comes once the verdict of the run's last file stands (verdictgiven)
// keeps it: "-" in srun, the verdict in sout, status 0.
void catchuploadstops();
// That end, for signal sig. A step begun ends first.
void stopbysignal(int sig);

// A step that changes what the board or its script sees (a move with its
// description, a verdict written) runs whole once begun: a stop waits for
// its end. After a stop no step begins: the thread that would begin one
// waits for the end the stop gives. Not nested.
class runstep {
public:
  runstep();
  ~runstep();
  runstep(const runstep &) = delete;
  runstep &operator=(const runstep &) = delete;
};
// Between steps: after a stop nothing more begins (as runstep, without
// holding anything).
void nostepafterstop();
std::string hex8(uint32_t v);
std::string errortext(int code);
