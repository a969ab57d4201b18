// The node message manager console for one node of the board.
#pragma once

// The mode's entry (node: nmmgr_node of the run state); ends the process.
[[noreturn]] void mode_nmmgr();
