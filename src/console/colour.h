// ANSI colours on the console. A pipe or a file gets the text without any
// escape sequence: there it ends up in a log or in the board's script, not
// in front of the sysop.
#pragma once
#include <string>

// ESC and the sequence, only when standard output is a terminal.
void ansiout(const std::string &sequence);
// Foreground colour 0-15 of the PC palette; any other index writes nothing.
void setcolor(int index);
