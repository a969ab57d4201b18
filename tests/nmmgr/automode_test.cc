#include "nmmgr/automode.h"
#include "nmmgr/threadcase.h"
#include "support/boardnode.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using testsupport::boardnoderec;
using testsupport::waituntil;

namespace {

int64_t mtimeof(const std::string &path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The watcher, with a board of five nodes.
struct automodefixture : threadcase {
  void SetUp() override {
    threadcase::SetUp();
    for (int n = 1; n <= 5; ++n) setstatus(n, 1);
  }
  std::string file() const { return b.path("tmp/bbbsnode"); }
  void start() { threadcase::start(watchautomode, s.watcherpasses); }
  // The board writes the record; a write within the same tick of the
  // file system's clock would leave the time stamp as it was.
  void setstatus(int node, uint8_t status) {
    int64_t before = mtimeof(file());
    for (;;) {
      ASSERT_TRUE(testsupport::boardwritenode(file(), node, boardnoderec(status, 0, "Someone")));
      if (mtimeof(file()) != before) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

} // namespace

TEST_F(automodefixture, with_automode_off_a_change_posts_nothing) {
  start();
  setstatus(5, 7);
  passes(3);
  EXPECT_EQ(s.request.load(), staterequest::none);
  // Switched on, the change seen meanwhile counts at the next pass.
  s.automode.store(true);
  EXPECT_TRUE(waituntil([&] { return s.request.load() == staterequest::enable; }));
}

TEST_F(automodefixture, each_write_of_the_board_posts_the_state_its_status_wants) {
  s.automode.store(true);
  start();
  struct { uint8_t status; staterequest wants; } steps[] = {
      {7, staterequest::enable},  // chat
      {1, staterequest::disable}, // available
      {0, staterequest::enable},  // "-"
      {2, staterequest::enable},  // not available
      {1, staterequest::disable},
  };
  for (auto &step : steps) {
    s.request.store(staterequest::none);
    setstatus(5, step.status);
    EXPECT_TRUE(waituntil([&] { return s.request.load() == step.wants; })) << int(step.status);
  }
  // Without a write, nothing is posted again.
  s.request.store(staterequest::none);
  passes(3);
  EXPECT_EQ(s.request.load(), staterequest::none);
  // Another node's record changes the file too: the console node's status
  // is posted again.
  setstatus(2, 7);
  EXPECT_TRUE(waituntil([&] { return s.request.load() == staterequest::disable; }));
}

TEST_F(automodefixture, a_missing_file_is_reported_and_tolerated) {
  std::filesystem::remove(file());
  std::string out = output_of([&] {
    s.automode.store(true);
    start();
    passes(2);
    EXPECT_EQ(s.request.load(), staterequest::none);
    setstatus(5, 7);
    EXPECT_TRUE(waituntil([&] { return s.request.load() == staterequest::enable; }));
    platform::stopworker(w);
  });
  EXPECT_EQ(out, b.path("tmp/bbbsnode") + ": no such file.\n");
}
