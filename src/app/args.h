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
// Ends the process with a line naming operand and status 42 when it is a
// number that is no node of a board of nodes nodes whose bot is on
// botnode: a target node of "no" or "nmmgr" that the board's node table
// does not have.
void refusetargetnode(const char *what, const std::string &operand, int32_t nodes, int32_t botnode);
