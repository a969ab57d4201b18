// The node message manager console for one node of the board.
#pragma once

// The mode's entry (node: nmmgr_node of the run state); ends the process.
//
// Every end stops the two threads first. What the receiver took from the
// node's file and the console has not shown yet is never dropped: q and
// quit, Ctrl-C and an orderly stop from inside (a missing node status file)
// show it; the end of the input (a terminal that went away), SIGTERM and
// SIGHUP put it back into the node's file for the board or the next
// console; a crash shows it before its report. The terminal is put back at
// every end.
[[noreturn]] void mode_nmmgr();
