// Directory operations: trees removed without following links, and the
// process's current directory never changed.
#include "base/dirops.h"
#include "base/runstate.h"
#include "platform/dirs.h"
#include "platform/process.h"
#include "support/inprocess.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

using dirops = testsupport::inprocess;

// Links sit at the top and deep inside the tree, so following one at either level would show as a
// change in outside. The tree lists hold names only, which is why the content of keep.txt is
// compared separately at the end.
TEST_F(dirops, removetree_removes_everything_inside_and_follows_no_link) {
  b.write("outside/keep.txt", "kept");
  b.write("outside/sub/deeper.txt", "kept too");
  b.write("tmp/5/one", "1");
  b.write("tmp/5/two", "2");
  b.write("tmp/5/sub/three", "3");
  b.write("tmp/5/sub/deep/four", "4");
  fs::create_directory_symlink(b.path("outside"), b.path("tmp/5/linkdir"));
  fs::create_directory_symlink(b.path("outside"), b.path("tmp/5/sub/deep/linkdir"));
  fs::create_symlink(b.path("outside/keep.txt"), b.path("tmp/5/linkfile"));
  // A link to nothing looks missing to a check that follows links. Skipped for that reason, it
  // would keep tmp/5 from being removed.
  fs::create_symlink(b.path("nowhere"), b.path("tmp/5/dangling"));
  std::vector<std::string> before = b.tree("outside");

  removetree(b.path("tmp/5"));
  EXPECT_FALSE(b.exists("tmp/5"));
  EXPECT_TRUE(b.exists("tmp"));
  EXPECT_EQ(platform::current_dir(), startdir); // never changed
  EXPECT_EQ(b.tree("outside"), before);
  EXPECT_EQ(b.read("outside/keep.txt"), "kept");
}

// The node's directories stay from step to step: emptied in place, made
// when missing, and a link or file in their place never followed.
TEST_F(dirops, emptydir_and_cleardir_leave_an_empty_real_directory) {
  enum class before { missing, tree, file, linktodir };
  // The two functions differ only where no real directory stands at the start: emptydir puts one
  // there, while cleardir must not leave one. An existing tree ends up empty but present with
  // both.
  struct row {
    before what;
    bool empty_made; // emptydir: an empty real directory after
    bool clear_dir;  // cleardir: still a directory after (empty)
  } rows[] = {
      {before::missing, true, false},
      {before::tree, true, true},
      {before::file, true, false},
      {before::linktodir, true, false},
  };
  for (bool clear : {false, true})
    for (auto &r : rows) {
      // Each round starts from nothing, as the round before may have left a directory, a file or a
      // link here. remove_all deletes a link itself, not what it points to.
      fs::remove_all(b.path("tmp/5"));
      fs::remove_all(b.path("outside"));
      b.write("outside/keep.txt", "kept");
      if (r.what == before::tree) {
        b.write("tmp/5/one", "1");
        b.write("tmp/5/sub/deep/two", "2");
        fs::create_directory_symlink(b.path("outside"), b.path("tmp/5/sub/linkdir"));
      }
      if (r.what == before::file) b.write("tmp/5", "a file");
      if (r.what == before::linktodir) fs::create_directory_symlink(b.path("outside"), b.path("tmp/5"));
      if (clear) cleardir(b.path("tmp/5"));
      else emptydir(b.path("tmp/5"));
      // The label gives the position in the enum and the function, so "3 cleardir" is cleardir on
      // a link to a directory.
      std::string what = std::to_string(static_cast<int>(r.what)) + (clear ? " cleardir" : " emptydir");
      // symlink_status looks at the entry itself. A plain is_directory on the path would follow a
      // link left in place and count it as a directory.
      bool isdir = fs::is_directory(fs::symlink_status(b.path("tmp/5")));
      EXPECT_EQ(isdir, clear ? r.clear_dir : r.empty_made) << what;
      if (isdir) {
        EXPECT_TRUE(b.tree("tmp/5").empty()) << what;
      }
      // Checked in every round, but it matters for the tree and link rows, where a followed link
      // would delete keep.txt.
      EXPECT_EQ(b.tree("outside"), std::vector<std::string>{"keep.txt"}) << what;
      EXPECT_EQ(platform::current_dir(), startdir);
    }
}

// Here the path handed over is itself the link, so the check for links has to cover the starting
// point and not just the entries found below it.
TEST_F(dirops, removetree_of_a_link_to_a_directory_leaves_the_target_alone) {
  b.write("outside/keep.txt", "kept");
  b.mkdir("outside/sub");
  fs::create_directory_symlink(b.path("outside"), b.path("tmp/5"));
  removetree(b.path("tmp/5"));
  EXPECT_EQ(b.tree("outside"), (std::vector<std::string>{"keep.txt", "sub"}));
  EXPECT_EQ(platform::current_dir(), startdir); // never changed
}

TEST_F(dirops, removetree_of_a_missing_directory_does_nothing) {
  std::vector<std::string> before = b.tree("tmp");
  removetree(b.path("tmp/5"));
  EXPECT_EQ(b.tree("tmp"), before);
  EXPECT_EQ(platform::current_dir(), startdir); // never changed
}

// The name is resolved against the current directory, which the test moves to tmp first. The last
// check therefore expects tmp and not startdir.
TEST_F(dirops, removetree_takes_a_relative_path) {
  b.write("tmp/5/sub/f", "x");
  platform::set_current_dir(b.path("tmp"));
  removetree("5");
  EXPECT_FALSE(b.exists("tmp/5"));
  EXPECT_EQ(platform::current_dir(), b.path("tmp"));
}

// A file that even root cannot delete (immutable) keeps its directory from
// being removed, as a read-only file does on the board's own system.
TEST_F(dirops, a_directory_that_cannot_be_removed_stops_the_walk_silently) {
  b.write("tmp/5/top", "t");
  b.write("tmp/5/sub/plain1", "1");
  b.write("tmp/5/sub/plain2", "2");
  b.write("tmp/5/sub/stuck", "s");
  if (platform::run_program({"chattr", "+i", b.path("tmp/5/sub/stuck")}) != 0)
    GTEST_SKIP() << "chattr +i is not available here";
  testing::internal::CaptureStdout();
  removetree(b.path("tmp/5"));
  std::string out = testing::internal::GetCapturedStdout();
  // The flag comes off before the checks, so that the tree can be deleted afterwards whatever they
  // find.
  platform::run_program({"chattr", "-i", b.path("tmp/5/sub/stuck")});

  EXPECT_EQ(out, "");
  // The two plain files in sub are gone but top is still there: sub was handled before the files
  // beside it, and the failure to remove it ended the walk before top's turn.
  EXPECT_EQ(b.tree("tmp/5"), (std::vector<std::string>{"sub", "sub/stuck", "top"}));
  EXPECT_EQ(platform::current_dir(), startdir);
}

// An unpacked archive may nest deeper than a path the system takes.
TEST_F(dirops, removetree_removes_a_tree_whose_paths_are_longer_than_the_system_takes) {
  b.mkdir("tmp/5");
  // The levels are made relative to an open descriptor, because the full path soon grows too long
  // to pass to a system call. Each name of 200 bytes is still short enough on its own; only the
  // sum is too long.
  int fd = ::open(b.path("tmp/5").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string name(200, 'd');
  for (int level = 0; level < 30; ++level) { // 6,000 bytes of path below tmp/5
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int file = ::openat(fd, "f", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    // The walk keeps just the descriptor of the newest level, so the depth costs no open files.
    fd = sub;
    ASSERT_GE(fd, 0);
  }
  ::close(fd);
  removetree(b.path("tmp/5"));
  EXPECT_FALSE(b.exists("tmp/5"));
  EXPECT_EQ(platform::current_dir(), startdir);
}

// One line comes out per call, not per level made: the first call creates up/new and up/new/dir
// but prints once, and the second prints the same line although the directory already exists.
TEST_F(dirops, mkdir_creates_every_missing_level_and_says_so_once) {
  runstate.verbose2 = true;
  testing::internal::CaptureStdout();
  mkdir(b.path("up/new/dir"));
  mkdir(b.path("up/new/dir"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::is_directory(b.path("up/new/dir")));
  EXPECT_EQ(out, "mkdir: " + b.path("up/new/dir") + "\nmkdir: " + b.path("up/new/dir") + "\n");
  // runstate outlives this test, so the switch is put back for those that run after it.
  runstate.verbose2 = false;
  b.write("up/file", "x");
  mkdir(b.path("up/file/sub")); // a path through a file: nothing, no error
  EXPECT_EQ(b.read("up/file"), "x");
}
