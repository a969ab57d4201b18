// What kind of file an upload is: the archiver definition whose signature
// bytes it carries, and whether it is plain 7-bit text.
#pragma once
#include <string>

// The number of the first archiver definition (1..narch) whose signature
// stands in the file at its offset; narch + 1 when none does. A definition
// without signature bytes matches no file.
int archtype(const std::string &path);

// True when no byte of the file is above 127 (an empty file is text).
bool isasciifile(const std::string &path);
