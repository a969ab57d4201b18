/*
 * Runs the receiver on its worker thread against the message file of node 5 and checks what it
 * hands to the console. The tests write records as the board would and then play the console:
 * showone waits for newmsgs, empties the shared batch under the mutex and lowers the flag. Between
 * them they cover splitting a large batch, leaving the file alone while disabled, and keeping
 * taken records when the worker stops.
 */
#include "nmmgr/receiver.h"
#include "nmmgr/threadcase.h"
#include "support/boardmsg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::boardrecord;
using testsupport::boardsendall;
using testsupport::waituntil;

namespace {

// The receiver; the test shows what it hands over.
struct receiverfixture : threadcase {
  void start() { threadcase::start(receivemessages, s.receiverpasses); }
  std::string file() const { return b.path("tmp/bbbsmsg.5"); }
  // One hand-over as the console shows it.
  std::vector<nodemsgrec> showone(bool &more) {
    EXPECT_TRUE(waituntil([&] { return s.newmsgs.load(); }));
    std::lock_guard<std::mutex> g(s.m);
    std::vector<nodemsgrec> got = s.batch;
    more = s.more;
    // Batch and flag are reset under one lock, so the receiver never sees one without the other.
    // Until then the next part stays back.
    s.batch.clear();
    s.newmsgs.store(false);
    return got;
  }
};

std::string text(int i) { return "message " + std::to_string(i); }

} // namespace

TEST_F(receiverfixture, a_batch_of_100_comes_in_parts_of_43_once_each_in_order) {
  // Disabled until the file is complete; otherwise an early pass could take only some records and
  // the part sizes would vary.
  s.enabled.store(false);
  start();
  std::string records;
  for (int i = 0; i < 100; ++i) {
    records += boardrecord(static_cast<uint16_t>(1 + i % 3), 49, text(i));
    // Dropped without using a place in a part: 101 records go in, 43 + 43 + 14 = 100 come out.
    if (i == 50) records += boardrecord(4, 50, "not text");
  }
  ASSERT_TRUE(boardsendall(file(), records));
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
  ASSERT_TRUE(boardsendall(file(), boardrecord(3, 49, "stays")));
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
  ASSERT_TRUE(boardsendall(file(), boardrecord(1, 49, "first")));
  ASSERT_TRUE(waituntil([&] { return s.newmsgs.load(); }));
  std::string rec = boardrecord(3, 49, "late");
  // The descriptor still refers to the file already taken, so this record must turn up among the
  // held ones, not in the board's new file.
  ASSERT_EQ(::write(late, rec.data(), rec.size()), static_cast<ssize_t>(rec.size()));
  ::close(late);
  // Nobody calls showone here, so newmsgs stays set and this record is left in the file.
  ASSERT_TRUE(boardsendall(file(), boardrecord(5, 49, "for the board")));
  platform::stopworker(w);
  auto held = takeheld(s);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].text, "first");
  EXPECT_EQ(held[1].text, "late");
  EXPECT_EQ(b.read("tmp/bbbsmsg.5"), boardrecord(5, 49, "for the board"));
}
