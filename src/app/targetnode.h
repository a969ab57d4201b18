// The node a mode sends to or watches, refused before the mode runs when
// the board has no such node.
#pragma once
#include <cstdint>
#include <string>

// Ends the process with a line naming operand and status 42 when it is a
// number that is no node of a board of nodes nodes whose bot is on
// botnode: a target node of "no" or "nmmgr" that the board's node table
// does not have.
void refusetargetnode(const char *what, const std::string &operand, int32_t nodes, int32_t botnode);
