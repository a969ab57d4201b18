// The external virus scanner over a node's work directory. The scanner is
// started directly with an argument vector, never through a shell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Runs vprg with vcmdline ("%f": the node's work directory) as its
// arguments in the current directory and returns its exit code; 127 when
// the scanner cannot be started, platform::timedout when it ran past
// runlimit seconds and was ended.
int32_t virusscan(int32_t node);

// The command line split at runs of blanks; a double-quoted group belongs
// to one argument and loses its quotes ("" is an empty argument).
std::vector<std::string> splitargs(const std::string &cmdline);
