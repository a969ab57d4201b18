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
// srun, the upload left where it was, status 128 + the signal.
void catchuploadstops();
// That end, for signal sig.
void stopbysignal(int sig);
std::string hex8(uint32_t v);
std::string errortext(int code);
