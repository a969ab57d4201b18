// The receiver thread: while message taking is enabled it takes the
// messages sent to the console node from the node's file and hands them
// over to the console.
#pragma once
#include "nmmgr/consolestate.h"
#include "platform/threads.h"

// The thread's body. It drops what the file held from before, then polls
// every dossleep milliseconds until stop is asked. Before it returns it
// collects what a late writer still puts into a file it took, so that the
// console's end finds every record taken in the state.
void receivemessages(consolestate &s, platform::stopsignal &stop);
