// What the console shows of its threads' work while it waits for a key.
#pragma once
#include "nmmgr/consolestate.h"

#include <vector>

// The line input's notice hook: a state request of the watcher that
// changes something, then the next part of a batch. True when the prompt
// and the typed characters must be drawn again: after a state notice, and
// after the last part of a batch.
bool shownotices(consolestate &s);

// Received messages, one a line after a line end: the sending node and
// the text. Control characters of the text are shown as '?', so a sender
// cannot steer the terminal.
void showmessages(const std::vector<nodemsgrec> &msgs);
