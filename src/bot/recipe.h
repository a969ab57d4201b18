// The bot's joke command: a randomly assembled recipe in Finnish.
#pragma once

// Sends one recipe to node, a node message per line (10 to 14 of them),
// and returns when all are sent.
void recipe(long long node);
