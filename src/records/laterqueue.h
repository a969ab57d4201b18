// Uploads that could not be checked when they came: each waits in the
// hold queue soutfilez for the hold check, and the SysOp gets one letter
// for the outage that holds them, not one per upload. The state lies in
// tmpdir, shared by every node, and changes under tmpdir's lock.
#pragma once
#include <string>

// Queues name (a bare name in the upload directory) with its uploader,
// marks that a later upload waits, and counts it in the outage; the run
// that opens an outage writes the letter that says why (why) and how
// many uploads wait. False when the queue cannot be written: the upload
// then waits unqueued.
bool queuelater(const std::string &name, const std::string &uploader, const std::string &why);
// A scan that judged its files ends the outage, so the next failure is
// news to the SysOp again.
void endoutage();
// Whether an upload queued as later waits since the hold check last took
// the queue: the answer daemon then retries.
bool laterwaiting();
// The hold check has taken the queue, later uploads with it. The caller
// holds tmpdir's lock, so no run queues between the take and this.
void laterqueuetaken();
