// The command line into the run state.
#pragma once
#include <string>
#include <vector>

// Fills runstate from the arguments (program name excluded); ends the
// process on the usage errors.
void parseargs(const std::vector<std::string> &args);
