// The hold check of the answer daemon: every file queued in tmpdir's
// soutfilez gets a complete upload run of its own, one after the other.
#pragma once
#include "platform/threads.h"

#include <atomic>
#include <cstdint>

// The worker's body. The check first renames soutfilez to a name of its
// own in one step, so the board's script, which only appends, starts a new
// soutfilez meanwhile; what an earlier check left behind when it ended
// without its last step comes first. Only lines with their line end are
// work: a line still being written waits. A stop is taken between two
// runs only, never during one. At the end every line not run goes back to
// soutfilez in one append, after the lines the script added meanwhile.
void checkhold(platform::stopsignal &stop);
// Starts checkhold on w. While the check started before still runs, it
// says so and leaves the queue to that one.
void startcheckhold(platform::worker &w);

// A line of the script that was on its way into soutfilez when the check
// renamed it lands in the renamed file. That file is read for the last
// time only this long after the rename, and not while another process
// still holds it open for writing (for half a minute at most). Tests
// shorten it.
extern std::atomic<uint32_t> holdgrace_ms;
