// What kind of file an upload is: the archiver definition whose signature
// bytes it carries, and whether it is plain 7-bit text.
#pragma once
#include <string>

// The number of the first archiver definition (1..narch) whose signature
// stands in the file at its offset; narch + 1 when none does. A definition
// without signature bytes matches no file. The file is opened and read
// once, however many definitions there are.
int archtype(const std::string &path);
// The same for a file that may not open (an entry an archive made
// unreadable, left to the scanner to report): 0 when it cannot be opened
// or read.
int archtype_ifreadable(const std::string &path);

// True when no byte of the file is above 127 (an empty file is text).
bool isasciifile(const std::string &path);
