// The command line into the run state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Fills runstate from the arguments (program name excluded); ends the
// process on the usage errors.
void parseargs(const std::vector<std::string> &args);
// Ends the process with a line naming operand and status 42 when it is a
// number outside 1 to nodes (to 250 when nodes is not within 1 to 250)
// other than the bot's own node: a target node of "no" or "nmmgr" that the
// board's node table does not have.
void refusetargetnode(const char *what, const std::string &operand, int32_t nodes, int32_t botnode);
