// The command line into the run state.
#pragma once
#include "app/modes.h"

#include <cstdint>
#include <string>
#include <vector>

// Fills runstate from the arguments (program name excluded), the traits of
// the mode that runs among them, and gives that mode's row; ends the
// process on the usage errors.
const moderow &parseargs(const std::vector<std::string> &args);
