// A directory that takes no new file while this lives, for the faults of a
// work directory that became unwritable: root passes every permission, so
// for root it is made immutable, for others read-only by its mode.
#pragma once
#include <string>

namespace testsupport {

class unwritabledir {
public:
  explicit unwritabledir(const std::string &dir);
  ~unwritabledir(); // as it was
  unwritabledir(const unwritabledir &) = delete;
  unwritabledir &operator=(const unwritabledir &) = delete;
  // False where the directory could not be made so (no chattr, a file
  // system without the immutable flag): the test then has nothing to show.
  bool locked() const { return locked_; }

private:
  std::string dir_;
  bool locked_ = false;
};

} // namespace testsupport
