// Standard output and input. Output is unbuffered, so our lines and those
// of the programs we start appear in the order they happen.
#pragma once
#include <string>

namespace platform {

void out(const std::string &s);
void outln(const std::string &s);
// One line on standard error.
void errln(const std::string &s);
// Whether standard error goes where standard output goes (2>&1).
bool stderr_is_stdout();
// One line from standard input without its line end; false at its end.
bool read_stdin_line(std::string &line);

} // namespace platform
