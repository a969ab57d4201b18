#include "base/dirlock.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// The directories this thread has locked, outermost first.
thread_local std::vector<std::pair<uint64_t, uint64_t>> held;
} // namespace

dirlock::dirlock(const std::string &dir) {
  platform::filehandle f = platform::open_dir(dir.empty() ? std::string(".") : dir);
  if (!f.open()) return;
  platform::fileinfo fi = platform::handle_info(f);
  if (std::find(held.begin(), held.end(), std::make_pair(fi.dev, fi.ino)) != held.end()) return;
  // Where the file system has no locks, the rewrite goes ahead as before.
  if (!platform::wait_lock(f)) return;
  f_ = std::move(f);
  dev_ = fi.dev;
  ino_ = fi.ino;
  held.emplace_back(dev_, ino_);
}

dirlock::~dirlock() {
  if (!f_.open()) return;
  held.erase(std::find(held.begin(), held.end(), std::make_pair(dev_, ino_)));
  platform::unlock(f_);
}
