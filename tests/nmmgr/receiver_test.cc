#include "config/settings.h"
#include "nmmgr/receiver.h"
#include "platform/threads.h"
#include "support/boardmsg.h"
#include "support/inprocess.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using testsupport::boardrecord;

namespace {

bool waituntil(const std::function<bool()> &done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The receiver of node 5 on its thread; the test plays the console.
struct receiverfixture : testsupport::inprocess {
  consolestate s;
  platform::worker w;

  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.dossleep = 5;
    s.node = 5;
  }
  void TearDown() override {
    platform::stopworker(w);
    inprocess::TearDown();
  }
  void start() {
    platform::startworker(w, [this](platform::stopsignal &stop) { receivemessages(s, stop); });
    passes(1); // the file is cleared
  }
  void passes(uint32_t n) {
    uint32_t from = s.receiverpasses.load();
    ASSERT_TRUE(waituntil([&] { return s.receiverpasses.load() >= from + n; }));
  }
  std::string file() const { return b.path("tmp/bbbsmsg.5"); }
  // Records in one write, as the board appends them.
  void append(const std::string &records) const {
    int fd = ::open(file().c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, records.data(), records.size()), static_cast<ssize_t>(records.size()));
    ::close(fd);
  }
  // One hand-over as the console shows it.
  std::vector<nodemsgrec> showone(bool &more) {
    EXPECT_TRUE(waituntil([&] { return s.newmsgs.load(); }));
    std::lock_guard<std::mutex> g(s.m);
    std::vector<nodemsgrec> got = s.batch;
    more = s.more;
    s.batch.clear();
    s.newmsgs.store(false);
    return got;
  }
};

std::string text(int i) { return "message " + std::to_string(i); }

} // namespace

TEST_F(receiverfixture, a_batch_of_100_comes_in_parts_of_43_once_each_in_order) {
  s.enabled.store(false);
  start();
  std::string records;
  for (int i = 0; i < 100; ++i) {
    records += boardrecord(static_cast<uint16_t>(1 + i % 3), 49, text(i));
    if (i == 50) records += boardrecord(4, 50, "not text");
  }
  append(records);
  s.enabled.store(true);
  std::vector<size_t> sizes;
  std::vector<nodemsgrec> all;
  for (bool more = true; more;) {
    auto part = showone(more);
    sizes.push_back(part.size());
    all.insert(all.end(), part.begin(), part.end());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{43, 43, 14}));
  ASSERT_EQ(all.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(all[static_cast<size_t>(i)].text, text(i));
    EXPECT_EQ(all[static_cast<size_t>(i)].fromnode, 1 + i % 3);
  }
  EXPECT_EQ(b.read("tmp/bbbsmsg.5"), "");
}

TEST_F(receiverfixture, while_disabled_the_file_is_left_to_the_board) {
  s.enabled.store(false);
  start();
  append(boardrecord(3, 49, "stays"));
  passes(3);
  EXPECT_EQ(b.read("tmp/bbbsmsg.5"), boardrecord(3, 49, "stays"));
  EXPECT_FALSE(s.newmsgs.load());
  s.enabled.store(true);
  bool more;
  auto got = showone(more);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "stays");
}

// The console is busy: a batch waits to be shown, and the board goes on.
TEST_F(receiverfixture, at_the_end_every_record_taken_is_held_and_the_rest_left_in_the_file) {
  start();
  // A board writer that opened the file just before the receiver took it.
  int late = ::open(file().c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  ASSERT_GE(late, 0);
  append(boardrecord(1, 49, "first"));
  ASSERT_TRUE(waituntil([&] { return s.newmsgs.load(); }));
  std::string rec = boardrecord(3, 49, "late");
  ASSERT_EQ(::write(late, rec.data(), rec.size()), static_cast<ssize_t>(rec.size()));
  ::close(late);
  append(boardrecord(5, 49, "for the board"));
  platform::stopworker(w);
  auto held = takeheld(s);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].text, "first");
  EXPECT_EQ(held[1].text, "late");
  EXPECT_EQ(b.read("tmp/bbbsmsg.5"), boardrecord(5, 49, "for the board"));
}
