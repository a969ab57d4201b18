// The console's commands. A typed line may hold several words that the
// commands take in turn from the typed-line buffer: "no 5 hello there" is
// one command with its node and text, "e w" two commands.
#pragma once
#include "nmmgr/consolestate.h"

#include <string>

enum class commandend { next, quit };

// Carries out the command word w (as typed) and whatever it takes from the
// rest of the line. A command that refuses (an unknown word, a node that
// is no node or not available) drops the rest of the line with it.
commandend docommand(consolestate &s, const std::string &w);
