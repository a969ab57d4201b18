/*
 * Runs the bot program against a temporary board directory and checks what its login and logout
 * modes do to the node status file, a run of 88-byte records with node 1 first. A test writes that
 * file, starts the bot as a separate run, then reads the bytes back, so the file is the only state
 * carried from one run to the next. The last test also has a thread play the board, writing to the
 * same file during the runs.
 */
#include "support/board.h"
#include "support/boardnode.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sched.h>
#include <thread>

using testsupport::boardnoderec;
using testsupport::boardreadnode;
using testsupport::boardwritenode;
using testsupport::run_kelvra;
using testsupport::tempboard;

namespace {

// The bot on node 3 of a three-node board.
struct loginfixture : ::testing::Test {
  tempboard b;
  void SetUp() override {
    std::string cfg = testsupport::basic_config();
    std::string suser = "mode=0\nspeed=0\nnode=9\n";
    // If the config lacks this exact text, find gives npos and replace throws, so a test can't run
    // with the bot on the wrong node.
    cfg.replace(cfg.find(suser), suser.size(), "mode=7\nspeed=38400\nnode=3\n");
    b.config(cfg);
  }
  std::string file() const { return b.path("tmp/bbbsnode"); }
  testsupport::runresult run(const std::vector<std::string> &args) { return run_kelvra(args, b.root()); }
  // The bot's record holds its name and speed with this status code.
  void expect_bot(uint8_t status, const std::string &why) {
    std::string rec = boardreadnode(file(), 3);
    // A short record ends only this helper, before the substr calls below could throw; the calling
    // test carries on.
    ASSERT_EQ(rec.size(), 88u) << why;
    EXPECT_EQ(static_cast<unsigned char>(rec[3]), status) << why;
    // The speed is stored low byte first: 0x00 + 0x96 * 256 = 38400.
    EXPECT_EQ(rec.substr(4, 2), std::string("\x00\x96", 2)) << why; // 38400
    EXPECT_EQ(rec.substr(12, 12), std::string("Kelvra dude\0", 12)) << why;
    EXPECT_EQ(rec.substr(58, 12), std::string("Kelvra dude\0", 12)) << why;
    EXPECT_EQ(rec.substr(0, 2), "\xA5\xA5") << why; // the board's own bytes
    EXPECT_EQ(rec.substr(6, 2), "\xA5\xA5") << why;
  }
};

} // namespace

TEST_F(loginfixture, login_and_logout_write_the_bots_record_and_nothing_else) {
  std::string others = boardnoderec(1, 2400, "Anna") + boardnoderec(5, 0, "Bert");
  b.write("tmp/bbbsnode", others + boardnoderec(0, 0, "") + "tail!!");

  auto r = run({"5", "-", "login"});
  EXPECT_EQ(r.status, 0) << r.out;
  expect_bot(7, "login");
  r = run({"5", "-", "logout"});
  EXPECT_EQ(r.status, 0) << r.out;
  expect_bot(0, "logout");

  std::string after = b.read("tmp/bbbsnode");
  EXPECT_EQ(after.size(), 270u);
  // Two records of 88 bytes come before the bot's, which fills bytes 176 to 263; the tail starts
  // at 264.
  EXPECT_EQ(after.substr(0, 176), others);
  EXPECT_EQ(after.substr(264), "tail!!");
  EXPECT_EQ(r.out, "Kelvra v1.0\n") << "a log-out says nothing";
}

TEST_F(loginfixture, a_missing_node_status_file_is_reported_and_not_created) {
  for (const char *mode : {"login", "logout"}) {
    auto r = run({"5", "-", mode});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n" + b.path("tmp") + "/bbbsnode: no such file\n--> Run BBBS before running Kelvra.\n"),
              std::string::npos) << mode << "\n" << r.out;
  }
  EXPECT_FALSE(b.exists("tmp/bbbsnode"));
}

TEST_F(loginfixture, login_comes_before_logout_and_no) {
  b.write("tmp/bbbsnode", boardnoderec(1, 0, "a") + boardnoderec(1, 0, "b") + boardnoderec(5, 0, "c"));
  struct { std::vector<std::string> args; uint8_t status; } cases[] = {
      {{"5", "-", "login", "logout"}, 7},
      {{"5", "-", "no", "7", "please", "logout"}, 0},
      {{"5", "-", "no", "7", "please", "login"}, 7},
  };
  // The file is not reset between cases. The expected status goes 7, 0, 7, so a run that wrote
  // nothing would fail on what the previous case left.
  for (auto &c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.out;
    expect_bot(c.status, r.out);
  }
  EXPECT_FALSE(b.exists("tmp/bbbsmsg.7")); // no message was sent
}

// The board keeps writing node 2 while the bot logs in and out of node 3
// again and again. Before each of its writes the board looks whether node
// 2 still holds what it wrote last: a log-in that wrote back more than its
// own record would put an older value there.
TEST_F(loginfixture, a_board_writing_another_node_meanwhile_keeps_every_change) {
  b.write("tmp/bbbsnode", boardnoderec(1, 0, "Anna") + boardnoderec(1, 0, "board 0") + boardnoderec(0, 0, ""));
  std::atomic<bool> stop{false};
  std::atomic<int> lost{0}, last{0};
  std::thread board([&] {
    std::string expected = boardnoderec(1, 0, "board 0");
    for (int v = 1; !stop; ++v) {
      if (boardreadnode(file(), 2) != expected) ++lost;
      expected = boardnoderec(static_cast<uint8_t>(1 + v % 10), static_cast<uint16_t>(v), "board " + std::to_string(v));
      if (!boardwritenode(file(), 2, expected)) ++lost;
      last = v;
      sched_yield();
    }
  });
  for (int i = 0; i < 40; ++i) {
    bool in = i % 2 == 0;
    auto r = run({"5", "-", in ? "login" : "logout"});
    EXPECT_EQ(r.status, 0) << r.out;
    expect_bot(in ? 7 : 0, "run " + std::to_string(i));
  }
  // The join must come before last and the file are read, and before the locals the thread holds
  // by reference go away.
  stop = true;
  board.join();
  // If the thread never got to write, v is 0 and the formula below gives status 1, speed 0 and
  // "board 0", the record written at the start.
  int v = last;
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(boardreadnode(file(), 2),
            boardnoderec(static_cast<uint8_t>(1 + v % 10), static_cast<uint16_t>(v), "board " + std::to_string(v)));
  EXPECT_EQ(boardreadnode(file(), 1), boardnoderec(1, 0, "Anna"));
  EXPECT_EQ(b.read("tmp/bbbsnode").size(), 264u);
}
