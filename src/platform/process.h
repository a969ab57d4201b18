// Running programs and ending the process.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace platform {

// A directory a child fills, such as an archiver's unpack directory, kept
// from filling the disk. What lies below dir (also what was there before
// it started) is measured when the child starts and when it ends; while it
// runs, a few hundred times a second, what it and its descendants have
// written since (the kernel's count) is added to the last measure, and the
// tree is walked again only when that sum reaches maxbytes. So the walks
// do not grow with every look: a tree far below its bound is walked twice.
// The child is ended with every process it started as soon as a walk finds
// more than maxbytes, or as the file system holding dir has less than a
// mebibyte left (the child's writes would fail, leaving its work
// incomplete). No file the child writes can grow past the room that was
// left when it started: with a bound, it starts with that as its file size
// limit.
struct growthwatch {
  std::string dir;      // empty: nothing watched
  int64_t maxbytes = 0; // 0: no bound, only the room left on the disk
  // Given: the walk once the child has ended (there is one with a bound)
  // also opens the tree up as open_tree does, and says so here, so that
  // what an unpack wrote is walked once, not twice.
  bool *opened = nullptr;
};

// How a child starts. It inherits this process's environment, its current
// directory and its standard output and error, unless said otherwise
// here: the process's own current directory is never changed, so the
// child's is set here instead, for one child alone.
struct runoptions {
  std::string cwd; // empty: this process's own
  // Standard input is /dev/null unless the child is to read ours (the
  // console's, for the operator's own commands): a child that asks for
  // input, such as an archiver wanting a password, then fails at once
  // instead of waiting for ever on a pipe or a terminal.
  bool ownstdin = false;
  // Standard input read from this file instead (a relative path from the
  // child's directory), as a shell's "<" opens it: when it does not open,
  // the child is not started.
  std::string inputfile;
  bool nulloutput = false; // standard output to /dev/null
  // Standard output and error kept here once the child has ended, so the
  // caller can read what it reported; null: inherited. They go to a file
  // in memory: a new file in a directory would lock it, and the work
  // directory is every node's.
  std::string *output = nullptr;
  // Seconds the child may run; 0 for no limit. A limited child leads a
  // process group of its own and past the limit is ended with every
  // process it started (the whole group). Where this process has a
  // controlling terminal the group is a session of its own, so the child
  // still writes to the terminal but never reads from it or waits for it.
  int timelimit_s = 0;
  // Variables set in the child's environment, "NAME=value" each, over
  // those it inherits.
  std::vector<std::string> setenv;
  // The child leads a process group of its own, with what it starts: the
  // interrupt keys of the terminal (Ctrl-C, Ctrl-\) reach only this
  // process, which ends the child's work at a point of its own. Such a
  // child must not read the terminal (keep ownstdin off). A child with a
  // time limit has a group of its own anyway.
  bool owngroup = false;
  // The directory the child fills; a watched child leads a group (or a
  // session) of its own, as a limited one.
  growthwatch growth;
  // A confined child, with all it starts, may write only below the
  // directories of writable (none: it writes nothing but /dev/null), as
  // platform/sandbox.h confines it. Where the kernel has no sandbox
  // (sandbox_support), it runs as an unconfined one would.
  bool confined = false;
  std::vector<std::string> writable;
  // Runs on the calling thread once the child has started, before the
  // wait: work of this process that may overlap the child's.
  std::function<void()> meanwhile;
};

// What run_program gives for a child ended at its time limit: no exit
// code of a program, so every caller's test for success fails on it.
constexpr int timedout = -1;
// What it gives for a child whose directory grew past maxbytes (or that
// would have started with the directory past it, and did not start), and
// for one ended because the disk it fills ran out of room.
constexpr int overlimit = -2;
constexpr int nospace = -3;

// Starts argv[0] (looked up on PATH when it holds no slash) and waits for
// it. The exit code; 128 + signal when a signal ended it; timedout when it
// was ended at its time limit; overlimit or nospace as its growth watch
// found; 127 when it could not be started (also when a directory it is
// confined to cannot be opened), and then *started is false.
// Every child starts with the default actions for SIGPIPE and SIGXFSZ,
// which this process ignores.
int run_program(const std::vector<std::string> &argv, const runoptions &opt = {},
                bool *started = nullptr);
// Ends at once, with all they started, the children run_program runs in
// a session of their own (with a time limit or a growth watch) that have
// not ended yet: a run that stops must leave no archiver or scanner
// writing into its node's directories for the next run to find. Any
// thread may call it, once, just before the process ends: no such child
// starts after it.
void end_watched_children();

// The file a child started in directory cwd (empty: ours) would run for
// name: name itself when it holds a slash, else the first executable
// regular file of that name along PATH, as the shells look it up. Empty
// when there is none.
std::string find_program(const std::string &name, const std::string &cwd);

// Whether a process of that number exists (of any user).
bool process_alive(long pid);

// Ends the process at once with the status; nothing else runs.
[[noreturn]] void exit_process(int status);

} // namespace platform
