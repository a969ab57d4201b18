// The end of every run: a run-time failure on any thread ends here with a
// report, "-" in the run marker and "crash" in sout; a normal end says
// goodbye under --verbose.
#pragma once
#include <cstdint>
#include <string>

// Also makes every orderly end (quit) close a run that was started.
void installcrashhandler();
[[noreturn]] void crashhandler(int code, uint32_t location);
std::string hex8(uint32_t v);
std::string errortext(int code);
