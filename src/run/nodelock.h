// One run per node, and one receiver of the node's messages (the answer
// daemon or the console) per node. Each holds a lock (flock) on a file of
// its node in tmpdir until it ends; the kernel drops the lock when the
// holder dies, so a crashed run never blocks the next. The holder's
// process number stands in the file, for the one that has to wait.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

// The lock files: tmpdir/lock-run-N and tmpdir/lock-msg-N.
std::string noderunlockpath(long long node);
std::string nodemsglockpath(long long node);

// Called by an upload run before it writes its run marker: returns true
// once this process holds the node. While another run holds it, it waits,
// at most noderunwait_ms, and then returns false: the node's result files
// are the other run's, and the caller says so through them.
bool holdnoderun(long long node);
// The process number the node's run lock file names, as written there.
std::string noderunholder(long long node);
extern std::atomic<uint32_t> noderunwait_ms;
// Whether this process holds its node's run lock: an end that comes while
// a run still waits for its node (a signal, a crash) must leave the node's
// result files to the run that holds it.
bool noderunheld();
// Takes the node's run lock when it is free, without waiting: whether this
// process holds it now.
bool trynoderun(long long node);

// The answer daemon and the console: this process becomes the node's
// receiver, or, when another process is, says which (its process number)
// and ends with status 1.
void holdnodereceiver(long long node);
