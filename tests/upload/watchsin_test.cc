#include "base/runstate.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "support/inprocess.h"
#include "upload/watchsin.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// The watch over sin5 of a temporary board; each look is a message about
// to be sent.
struct watch : testsupport::inprocess {
  fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(1);

  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    runstate.node = 5;
    rewrite("Vir Urere\r\n0\r\n", std::chrono::milliseconds(0));
  }

  // Replaces sin5 in one step with the content and a modification time of
  // base + at, so the test decides the time stamps whatever the file
  // system's clock granularity.
  void rewrite(const std::string &content, std::chrono::nanoseconds at) {
    b.write("tmp/sin5.new", content);
    fs::last_write_time(b.path("tmp/sin5.new"), base + at);
    fs::rename(b.path("tmp/sin5.new"), b.path("tmp/sin5"));
  }
};
} // namespace

TEST_F(watch, follows_rewrites_at_the_next_look_also_twice_in_one_second) {
  using std::chrono::milliseconds;
  watchsin();
  followsin();
  EXPECT_FALSE(sinmode);
  rewrite("Vir Urere\r\n1\r\n", milliseconds(2100));
  followsin();
  EXPECT_TRUE(sinmode);
  rewrite("Vir Urere\r\n0\r\n", milliseconds(2600)); // the same second
  followsin();
  EXPECT_FALSE(sinmode);
  rewrite("Vir Urere\r\n1\r\n", milliseconds(2600) + std::chrono::nanoseconds(1));
  followsin();
  EXPECT_TRUE(sinmode);
}

TEST_F(watch, other_values_empty_and_missing_files_leave_sinmode_alone) {
  using std::chrono::milliseconds;
  runstate.verbose = true;
  testing::internal::CaptureStdout();
  watchsin();
  rewrite("Vir Urere\r\n1\r\n", milliseconds(1000));
  followsin();
  rewrite("Vir Urere\r\nyes\r\n", milliseconds(2000));
  followsin();
  rewrite("", milliseconds(3000));
  followsin();
  fs::remove(b.path("tmp/sin5"));
  followsin();
  bool on_while_gone = sinmode;
  rewrite("Vir Urere\r\n0\n", milliseconds(4000));
  followsin();
  followsin(); // no change since: nothing read
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(on_while_gone);
  EXPECT_FALSE(sinmode);
  std::string expected = "** dbg: thread: file is: " + b.path("tmp/sin5") + "\n" +
                         "** dbg: thread: MODE CHANGE #1(1)\n"
                         "** dbg: thread: MODE CHANGE #yes(1)\n"
                         "** dbg: thread: MODE CHANGE #0(0)\n";
  EXPECT_EQ(out, expected);
}

// What sin said when the watch began is sinmode's already (read at
// start-up): only a change after it counts.
TEST_F(watch, the_stamp_the_watch_began_with_is_not_followed_again) {
  rewrite("Vir Urere\r\n1\r\n", std::chrono::seconds(5));
  sinmode = false;
  watchsin();
  followsin();
  EXPECT_FALSE(sinmode);
}
