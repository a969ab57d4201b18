// The hold check of the answer daemon: every file queued in tmpdir's
// soutfilez gets a complete upload run of its own, one after the other.
#pragma once
#include "platform/threads.h"

// The worker's body. A stop is taken between two runs only, never during
// one: the files not yet run then stay queued, with the lines the board's
// script added meanwhile, for the next check.
void checkhold(platform::stopsignal &stop);
// Starts checkhold on w. While the check started before still runs, it
// says so and leaves the queue to that one.
void startcheckhold(platform::worker &w);
