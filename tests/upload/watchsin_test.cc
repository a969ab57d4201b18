#include "base/runstate.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "support/inprocess.h"
#include "upload/watchsin.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {
// The watch thread over sin5 of a temporary board, polling every 20 ms.
struct watch : testsupport::inprocess {
  fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  platform::worker watcher;

  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.dossleep = 20;
    runstate.node = 5;
    rewrite("Vir Urere\r\n0\r\n", std::chrono::milliseconds(0));
  }
  void TearDown() override {
    stopwatchsin(watcher);
    inprocess::TearDown();
  }

  // Replaces sin5 in one step with the content and a modification time of
  // base + at, so the test decides the time stamps whatever the file
  // system's clock granularity.
  void rewrite(const std::string &content, std::chrono::nanoseconds at) {
    b.write("tmp/sin5.new", content);
    fs::last_write_time(b.path("tmp/sin5.new"), base + at);
    fs::rename(b.path("tmp/sin5.new"), b.path("tmp/sin5"));
  }
  void start() {
    startwatchsin(watcher);
    passes(1);
  }
  // Waits until n more polls have finished. Two polls after a change the
  // thread has queried the file after the change, with one sleep between.
  void passes(uint32_t n) {
    uint32_t until = watchsin_polls + n;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (watchsin_polls < until && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(watchsin_polls, until) << "the watch thread stopped polling";
  }
};
} // namespace

TEST_F(watch, follows_rewrites_within_one_pass_also_twice_in_one_second) {
  using std::chrono::milliseconds;
  start();
  EXPECT_FALSE(sinmode);
  rewrite("Vir Urere\r\n1\r\n", milliseconds(2100));
  passes(2);
  EXPECT_TRUE(sinmode);
  rewrite("Vir Urere\r\n0\r\n", milliseconds(2600)); // the same second
  passes(2);
  EXPECT_FALSE(sinmode);
  rewrite("Vir Urere\r\n1\r\n", milliseconds(2600) + std::chrono::nanoseconds(1));
  passes(2);
  EXPECT_TRUE(sinmode);
}

TEST_F(watch, other_values_empty_and_missing_files_leave_sinmode_alone) {
  using std::chrono::milliseconds;
  runstate.verbose = true;
  testing::internal::CaptureStdout();
  start();
  rewrite("Vir Urere\r\n1\r\n", milliseconds(1000));
  passes(2);
  rewrite("Vir Urere\r\nyes\r\n", milliseconds(2000));
  passes(2);
  rewrite("", milliseconds(3000));
  passes(2);
  fs::remove(b.path("tmp/sin5"));
  passes(2);
  bool on_while_gone = sinmode;
  rewrite("Vir Urere\r\n0\n", milliseconds(4000));
  passes(2);
  stopwatchsin(watcher);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(on_while_gone);
  EXPECT_FALSE(sinmode);
  std::string expected = "** dbg: thread: file is: " + b.path("tmp/sin5") + "\n" +
                         "** dbg: thread: MODE CHANGE #1(1)\n"
                         "** dbg: thread: MODE CHANGE #yes(1)\n"
                         "** dbg: thread: MODE CHANGE #0(0)\n";
  EXPECT_EQ(out, expected);
}

TEST_F(watch, ends_when_asked_also_without_a_pause) {
  settings.dossleep = 0;
  start();
  rewrite("Vir Urere\r\n1\r\n", std::chrono::seconds(5));
  passes(2);
  EXPECT_TRUE(sinmode);
  stopwatchsin(watcher); // returns only when the thread has ended
}
