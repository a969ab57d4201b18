// The automode watcher: while automode is on it follows the console node's
// status in the node status file and asks the console to take the node's
// messages unless the node is "available".
#pragma once
#include "nmmgr/consolestate.h"
#include "platform/threads.h"

// The thread's body; polls every dossleep milliseconds until stop is
// asked. A request is posted only when the board has written the file
// since the last look; while automode is off the look is not renewed.
void watchautomode(consolestate &s, platform::stopsignal &stop);
