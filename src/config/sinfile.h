// The user information file sin + node, written by the board's script:
// line 1 the user's name, line 2 "1" when the caller wants node messages.
#pragma once
#include <atomic>
#include <string>

extern std::string username;
extern std::atomic<bool> sinmode;

std::string sinpath();
void initsin();
void readsin();
