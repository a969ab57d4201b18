// The watch thread: while the pipeline works, the board's script may
// rewrite sin to switch the caller's node messages on or off.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

// Polls sin every dossleep milliseconds and follows its second line into
// sinmode; ends after pipeline_done is set.
void watchsin();
// Polls finished so far; a caller can wait for the watch to be under way.
extern std::atomic<uint32_t> watchsin_polls;

// Starts watchsin on a thread of its own.
std::thread startwatchsin();
// Sets pipeline_done and waits for the thread to end.
void stopwatchsin(std::thread &watcher);
