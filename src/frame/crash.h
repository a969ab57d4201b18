// The end of every run: a run-time failure on any thread ends here with a
// report, "-" in the run marker and "crash" in sout; a normal end says
// goodbye under --verbose.
#pragma once
#include <cstdint>
#include <string>

void installcrashhandler();
[[noreturn]] void crashhandler(int code, uint32_t location);
// Normal end of the process with the status the mode chose.
[[noreturn]] void quit(int status);
std::string hex8(uint32_t v);
std::string errortext(int code);
