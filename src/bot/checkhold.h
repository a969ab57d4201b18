// The hold check of the answer daemon: every file queued in tmpdir's
// soutfilez gets a complete upload run of its own, one after the other.
#pragma once

// Thread procedure. Only one check runs at a time; a second one started
// meanwhile says so and leaves the queue to the first.
void checkhold();
