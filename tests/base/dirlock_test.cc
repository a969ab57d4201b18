#include "base/dirlock.h"
#include "support/inprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {
struct locking : testsupport::inprocess {
  // Whether another open of the directory could take the lock now.
  bool free(const std::string &rel) {
    int fd = ::open(b.path(rel).c_str(), O_RDONLY | O_DIRECTORY);
    bool got = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return got;
  }
};
} // namespace

TEST_F(locking, the_lock_holds_the_directory_and_the_holder_may_take_it_again) {
  b.mkdir("area");
  {
    dirlock outer(b.path("area"));
    EXPECT_FALSE(free("area"));
    {
      dirlock inner(b.path("area") + "/"); // the same directory: no wait
      EXPECT_FALSE(free("area"));
    }
    EXPECT_FALSE(free("area")); // the outer one still holds it
    b.write("area/descript.ion.new", "x");
    ::rename(b.path("area/descript.ion.new").c_str(), b.path("area/descript.ion").c_str());
    EXPECT_FALSE(free("area")); // a rename in the directory leaves it standing
  }
  EXPECT_TRUE(free("area"));
}

TEST_F(locking, a_missing_directory_is_not_locked) {
  dirlock none(b.path("nothere"));
  b.mkdir("nothere");
  EXPECT_TRUE(free("nothere"));
}

