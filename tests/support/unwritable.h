// A directory that takes no new file while this lives, for the faults of a
// work directory that became unwritable: root passes every permission, so
// for root it is made immutable, for others read-only by its mode. Kept in
// the header: it starts chattr through the platform layer, which only the
// tests that use it link.
#pragma once
#include "platform/process.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

class unwritabledir {
public:
  explicit unwritabledir(const std::string &dir) : dir_(dir) {
    if (::geteuid() == 0) platform::run_program({"chattr", "+i", dir_});
    else ::chmod(dir_.c_str(), 0555);
    locked_ = !takesfiles();
  }
  ~unwritabledir() { // as it was
    if (::geteuid() == 0) platform::run_program({"chattr", "-i", dir_});
    else ::chmod(dir_.c_str(), 0755);
  }
  unwritabledir(const unwritabledir &) = delete;
  unwritabledir &operator=(const unwritabledir &) = delete;
  // False where the directory could not be made so (no chattr, a file
  // system without the immutable flag): the test then has nothing to show.
  bool locked() const { return locked_; }

private:
  // Whether a new file can still be made in the directory.
  bool takesfiles() const {
    std::string probe = dir_ + "/.probe";
    std::FILE *f = std::fopen(probe.c_str(), "wx");
    if (!f) return false;
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
  }

  std::string dir_;
  bool locked_ = false;
};

} // namespace testsupport
