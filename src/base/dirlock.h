// Rewrites of a file that several runs share (descript.ion: every node
// moves files into the same areas) take turns, so that no run's update is
// lost to another's. The lock is on the directory that holds the file:
// every Kelvra process honours it, and renaming the new file into place
// leaves it standing. A thread that holds it already takes it again.
#pragma once
#include "platform/files.h"

#include <string>

class dirlock {
public:
  // Waits until this thread holds the lock of dir. A directory that cannot
  // be opened is not locked: the rewrite in it fails on its own.
  explicit dirlock(const std::string &dir);
  ~dirlock();
  dirlock(const dirlock &) = delete;
  dirlock &operator=(const dirlock &) = delete;

private:
  platform::filehandle f_;
  uint64_t dev_ = 0, ino_ = 0;
};
