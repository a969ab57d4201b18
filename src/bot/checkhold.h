// The hold check of the answer daemon: every file queued in tmpdir's
// soutfilez gets a complete upload run of its own, one after the other.
// The runs are the program the daemon runs, with its configuration, on
// the bot's own node ([suser] node=): never on a caller's, whose result
// files and work directory its own run needs.
#pragma once
#include "platform/threads.h"

#include <atomic>
#include <cstdint>
#include <string>

// The worker's body. The check first renames soutfilez to a name of its
// own in one step, so the board's script, which only appends, starts a new
// soutfilez meanwhile; what an earlier check left behind when it ended
// without its last step comes first. Once the writers that had the queue
// open are done, every line is work, a last one without its line end too.
// A line may name the uploader after a tab ("NAME<TAB>UPLOADER"); the
// run's letters and log lines name that one. A stop is taken between two
// runs only, never during one. At the end every line not run, and every
// one whose run judged nothing (it could not start, a configuration error,
// a crash), goes back to soutfilez in one append; only a line whose file
// is gone leaves the queue unjudged.
void checkhold(platform::stopsignal &stop);
// Starts checkhold on w. While the check started before still runs, it
// says so and leaves the queue to that one.
void startcheckhold(platform::worker &w);
// Starts checkhold alone on w, for the uploads that wait as later; not
// while a check runs, which takes them.
void startlatercheck(platform::worker &w);

// A line of the script that was on its way into soutfilez when the check
// renamed it lands in the renamed file. That file is read only this long
// after the rename, and not while another process still holds it open for
// writing (for half a minute at most). Tests shorten it.
extern std::atomic<uint32_t> holdgrace_ms;
// The program the runs start; empty (as always outside tests) for the
// program this process runs.
extern std::string holdprogram;
