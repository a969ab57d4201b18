// The bot's file search: every file of the board's open file areas whose
// description, or for a file without one whose name, holds the keyword is
// sent to the asking node, then the number of matches.
//
// The searches run one after the other, in the order asked, on one worker
// thread at the lowest priority, so the daemon goes on answering meanwhile.
// The worker waits for the next request until it is stopped.
// Each search has its own keyword, node and count; a request that comes
// while another search runs waits for its turn.
#pragma once
#include "bbbs/filearea.h" // areaopen: which areas are searched
#include "platform/threads.h"

#include <atomic>
#include <cstdint>
#include <string>

// Searches started since the program began.
extern std::atomic<uint32_t> f_rqst;

// Queues a search for keyword on behalf of node and returns at once; the
// first request starts the worker.
void filesearch(long long node, const std::string &keyword);
// The worker's body: the queued searches in turn, until it is stopped.
void searchrun(platform::stopsignal &stop);

// The worker stops at its next safe point, between two files, and leaves
// the searches not yet done. requestsearchstop only asks and returns at
// once; stopfilesearch asks and waits for the worker to end. Both are
// called from the thread that calls filesearch; a later request starts a
// new worker.
void requestsearchstop();
void stopfilesearch();

// The keyword tests, byte for byte and case-sensitive; an empty keyword
// never occurs.
bool namecontains(const std::string &name, const std::string &keyword);
bool desccontains(const std::string &text, const std::string &keyword);
