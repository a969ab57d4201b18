// A small file system for the full-disk tests: a tmpfs of the given size
// mounted on a directory while the value lives (root only).
#pragma once
#include <string>
#include <sys/mount.h>

namespace testsupport {
class smallfs {
public:
  smallfs(const std::string &dir, const std::string &size)
      : dir_(dir), mounted_(::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {}
  ~smallfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  smallfs(const smallfs &) = delete;
  smallfs &operator=(const smallfs &) = delete;
  bool mounted() const { return mounted_; }

private:
  std::string dir_;
  bool mounted_;
};
} // namespace testsupport
