// The watch thread: while the pipeline works, the board's script may
// rewrite sin to switch the caller's node messages on or off.
#pragma once
#include "platform/threads.h"

#include <atomic>
#include <cstdint>

// Polls sin every dossleep milliseconds and follows its second line into
// sinmode, until stop is asked; a stop ends the wait at once.
void watchsin(platform::stopsignal &stop);
// Polls finished so far; a caller can wait for the watch to be under way.
extern std::atomic<uint32_t> watchsin_polls;

// Starts watchsin on the worker.
void startwatchsin(platform::worker &w);
// Asks the watch to end and waits for the thread.
void stopwatchsin(platform::worker &w);
