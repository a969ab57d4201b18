#include "base/runstate.h"
#include "bbbs/nodemsg.h"
#include "config/settings.h"
#include "platform/threads.h"
#include "support/board.h"
#include "support/boardmsg.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testsupport::boardread;
using testsupport::boardrecord;
using testsupport::boardsend;
using testsupport::tempboard;

namespace {

constexpr long long botnode = 9;

struct nodemsgfixture : ::testing::Test {
  tempboard b;
  void SetUp() override {
    settings.tmpdir = b.path("tmp");
    settings.node = botnode;
    runstate.verbose = false;
  }
  void TearDown() override { runstate.verbose = false; }
  std::string file(long long node) { return "tmp/bbbsmsg." + std::to_string(node); }
  // Every record of one poll.
  std::vector<nodemsgrec> poll(nodemsgreceiver &r) {
    std::vector<nodemsgrec> got;
    pollnodemsgs(r, [&](const nodemsgrec &m) { got.push_back(m); });
    return got;
  }
};

std::string zeros(size_t n) { return std::string(n, '\0'); }

} // namespace

TEST_F(nodemsgfixture, a_send_appends_exactly_one_record) {
  std::string old = boardrecord(3, 49, "earlier");
  struct {
    const char *what;
    bool existing;
    long long from;
    std::string text;
    std::string appended;
  } cases[] = {
      {"hello from node 2", true, 2, "hello", std::string("\x02\x00\x31\x00", 4) + "hello" + zeros(75)},
      {"missing file", false, 2, "hello", std::string("\x02\x00\x31\x00", 4) + "hello" + zeros(75)},
      {"node above 255", true, 300, "x", std::string("\x2c\x01\x31\x00", 4) + "x" + zeros(79)},
      {"low 16 bits", true, 65536 + 7, "", std::string("\x07\x00\x31\x00", 4) + zeros(80)},
      {"80 characters", true, 2, std::string(80, 'a'), std::string("\x02\x00\x31\x00", 4) + std::string(80, 'a')},
      {"81 characters", true, 2, std::string(80, 'b') + "c", std::string("\x02\x00\x31\x00", 4) + std::string(80, 'b')},
  };
  for (auto &c : cases) {
    std::filesystem::remove(b.path(file(5)));
    if (c.existing) b.write(file(5), old);
    sendnodemsgfrom(c.from, 5, c.text);
    EXPECT_EQ(b.read(file(5)), (c.existing ? old : "") + c.appended) << c.what;
  }
}

TEST_F(nodemsgfixture, sendnodemsg_sends_from_the_bots_node) {
  sendnodemsg(4, "hi");
  auto got = boardread(b.path(file(4)));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].fromnode, botnode);
  EXPECT_EQ(got[0].filter, 49);
  EXPECT_EQ(got[0].text, "hi");
}

TEST_F(nodemsgfixture, reading_takes_whole_records_and_text_only_for_filter_49) {
  std::string full80(80, 'z');
  b.write(file(5), boardrecord(2, 49, "first") + boardrecord(7, 50, "not text") +
                       boardrecord(1, 49, full80) + "xy");
  EXPECT_EQ(nodemsgsize(5), 3 * 84 + 2);
  auto got = readnodemsgs(5, nodemsgsize(5));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].fromnode, 2);
  EXPECT_EQ(got[0].text, "first");
  EXPECT_EQ(got[1].filter, 50);
  EXPECT_EQ(got[1].text, "");
  EXPECT_EQ(got[2].text, full80);
  EXPECT_EQ(readnodemsgs(5, 2 * 84 - 1).size(), 1u); // only what size covers
  EXPECT_EQ(b.read(file(5)).size(), 3u * 84 + 2);     // reading leaves the file alone
}

TEST_F(nodemsgfixture, a_missing_file_has_size_0_and_nothing_to_read) {
  EXPECT_EQ(nodemsgsize(6), 0);
  EXPECT_TRUE(readnodemsgs(6, 840).empty());
  nodemsgreceiver r;
  r.node = 6;
  EXPECT_TRUE(poll(r).empty());
  EXPECT_FALSE(b.exists(file(6)));
}

TEST_F(nodemsgfixture, a_170_byte_file_holds_2_records_and_loses_its_tail_when_emptied) {
  std::string content = boardrecord(2, 49, "one") + boardrecord(3, 49, "two") + "\x01\x02";
  ASSERT_EQ(content.size(), 170u);
  b.write(file(5), content);
  EXPECT_EQ(readnodemsgs(5, 170).size(), 2u);
  clearnodemsgs(5);
  EXPECT_TRUE(b.exists(file(5)));
  EXPECT_EQ(b.read(file(5)), "");

  b.write(file(5), content);
  nodemsgreceiver r;
  r.node = 5;
  auto got = poll(r);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].text, "two");
  EXPECT_TRUE(b.exists(file(5)));
  EXPECT_EQ(b.read(file(5)), "");
  EXPECT_TRUE(poll(r).empty());
}

// Messages that waited while no receiver ran are handed on like any
// others, those in the journal of a receiver that was killed first.
TEST_F(nodemsgfixture, a_receiver_hands_on_what_waited_from_before) {
  b.write(file(9), boardrecord(2, 49, "waited"));
  b.write("tmp/.bbbsmsg.9.4000001", boardrecord(3, 49, "taken before"));
  b.write("tmp/.bbbsmsg.19.4000001", boardrecord(4, 49, "another node's"));
  nodemsgreceiver r;
  r.grace_ms = 0;
  startnodemsgreceiver(r, 9);
  EXPECT_EQ(b.read(file(9)), boardrecord(2, 49, "waited"));
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i)
    for (auto &m : poll(r)) got.push_back(m.text);
  EXPECT_EQ(got, (std::vector<std::string>{"taken before", "waited"}));
  EXPECT_EQ(b.tree("tmp"), (std::vector<std::string>{".bbbsmsg.19.4000001", "bbbsmsg.9"}));
  EXPECT_EQ(b.read(file(9)), "");
}

// A send after a torn tail starts at the next record boundary: the torn
// record becomes one of its own (without text when its header is torn),
// and every record after it reads as sent.
TEST_F(nodemsgfixture, a_send_after_a_torn_tail_starts_at_the_record_boundary) {
  struct testcase {
    size_t torn;
    uint16_t filter; // what the torn record reads as
  };
  for (const testcase &c : std::vector<testcase>{{2, 0}, {40, 49}, {83, 49}}) {
    SCOPED_TRACE(c.torn);
    std::string whole = boardrecord(2, 49, "one") + boardrecord(3, 49, "two");
    b.write(file(5), whole + boardrecord(4, 49, "torn away").substr(0, c.torn));
    sendnodemsgfrom(6, 5, "after");
    sendnodemsgfrom(7, 5, "and more");
    std::string bytes = b.read(file(5));
    ASSERT_EQ(bytes.size(), 5 * nodemsgsize_rec);
    auto got = readnodemsgs(5, static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[2].filter, c.filter);
    EXPECT_EQ(got[3].fromnode, 6);
    EXPECT_EQ(got[3].text, "after");
    EXPECT_EQ(got[4].text, "and more");
  }
}

// Where the file is taken away under a new name (no lease to be had), the
// file left under the name has the owner, group and mode of the board's.
TEST_F(nodemsgfixture, a_file_taken_away_leaves_one_of_the_same_owner_and_mode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  ASSERT_TRUE(boardsend(b.path(file(5)), 2, 49, "hi"));
  ASSERT_EQ(::chown(b.path(file(5)).c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(b.path(file(5)).c_str(), 0660), 0);
  struct stat before{};
  ASSERT_EQ(::stat(b.path(file(5)).c_str(), &before), 0);
  nodemsgreceiver r;
  r.node = 5;
  r.inplace = false;
  r.grace_ms = 0;
  ASSERT_EQ(poll(r).size(), 1u);
  struct stat after{};
  ASSERT_EQ(::stat(b.path(file(5)).c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
  EXPECT_EQ(after.st_mode & 07777, 0660u);
  EXPECT_EQ(after.st_size, 0);
  poll(r);
  EXPECT_TRUE(r.taken.empty());
  EXPECT_EQ(b.tree("tmp"), std::vector<std::string>{"bbbsmsg.5"}); // no journal left
}

// A receiver that may not take a lease on the board's file (not its
// owner, no capability: a board user's Kelvra on root's file) swaps it for
// one of the same group and mode, and the board can still write it.
TEST_F(nodemsgfixture, without_a_lease_the_file_keeps_its_group_and_mode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  std::filesystem::permissions(b.root(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  ASSERT_EQ(::chown(b.path("tmp").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(boardsend(b.path(file(5)), 2, 49, "hi"));
  ASSERT_EQ(::chown(b.path(file(5)).c_str(), 0, 65534), 0);
  ASSERT_EQ(::chmod(b.path(file(5)).c_str(), 0660), 0);
  pid_t pid = fork();
  if (pid == 0) { // Kelvra as the user nobody
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    nodemsgreceiver r;
    r.node = 5;
    r.grace_ms = 0;
    std::vector<nodemsgrec> got = poll(r);
    _exit(got.size() == 1 && got[0].text == "hi" ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  struct stat after{};
  ASSERT_EQ(::stat(b.path(file(5)).c_str(), &after), 0);
  EXPECT_EQ(after.st_gid, 65534u);
  EXPECT_EQ(after.st_mode & 07777, 0660u);
  EXPECT_EQ(after.st_size, 0);
  // A board process of a third user in the file's group still writes it.
  pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(4321) != 0) _exit(2);
    _exit(boardsend(b.path(file(5)), 3, 49, "still the board's") ? 0 : 1);
  }
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the board can no longer write its file";
}

TEST_F(nodemsgfixture, verbose_lines_of_sender_and_receiver) {
  runstate.verbose = true;
  testing::internal::CaptureStdout();
  sendnodemsgfrom(2, 5, "a");
  sendnodemsgfrom(3, 5, "b");
  b.write(file(5), b.read(file(5)) + boardrecord(4, 50, ""));
  nodemsgreceiver r;
  r.node = 5;
  poll(r);
  poll(r); // nothing new: silent
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, b.path(file(5)) + ": no such file. non fatal.\n"
                 "** dbg: message received..\n"
                 "** dbg: 3 messages in buffer.\n"
                 "** dbg: Message from node#2 filter:49\n"
                 "** dbg: Message from node#3 filter:49\n"
                 "** dbg: Message from node#4 filter:50\n");
}

// A board writer that opened the file just before the receiver took it
// still writes into the taken file; the receiver delivers that late record
// and drops the file only when nobody can write into it any more.
TEST_F(nodemsgfixture, a_late_write_into_the_taken_file_is_delivered_once) {
  for (bool leases : {true, false}) {
    SCOPED_TRACE(leases ? "leases" : "grace period");
    nodemsgreceiver r;
    r.node = 5;
    r.inplace = false;
    r.useleases = leases;
    r.grace_ms = leases ? 50 : 1000;
    ASSERT_TRUE(boardsend(b.path(file(5)), 2, 49, "before"));
    int late = ::open(b.path(file(5)).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(late, 0);
    auto got = poll(r);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "before");
    if (leases) { // past the grace period: kept while the writer holds it
      platform::sleep_ms(100);
      EXPECT_TRUE(poll(r).empty());
    }
    ASSERT_EQ(r.taken.size(), 1u);

    // Half a record first: a torn tail waits for the rest.
    std::string rec = boardrecord(3, 49, "late");
    ASSERT_EQ(::write(late, rec.data(), 40), 40);
    EXPECT_TRUE(poll(r).empty());
    ASSERT_EQ(::write(late, rec.data() + 40, 44), 44);
    ASSERT_TRUE(boardsend(b.path(file(5)), 4, 49, "next"));
    got = poll(r);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "late");
    EXPECT_EQ(got[1].text, "next");
    ::close(late);

    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r.taken.size() > 0 && std::chrono::steady_clock::now() < until) {
      EXPECT_TRUE(poll(r).empty());
      platform::sleep_ms(20);
    }
    EXPECT_TRUE(r.taken.empty());
    EXPECT_EQ(b.read(file(5)), "");
  }
}

// A receiver that ends while a writer still holds a file it took (killed,
// or a finish that gives the file up) leaves its journal: the next one
// hands on only what the first had not, and what the writer adds after.
TEST_F(nodemsgfixture, the_next_receiver_hands_on_only_what_the_last_had_not) {
  for (bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "finish gave up");
    std::filesystem::remove_all(b.path("tmp"));
    std::filesystem::create_directory(b.path("tmp"));
    std::vector<std::string> firsts, seconds;
    {
      nodemsgreceiver r;
      r.node = 5;
      r.inplace = false;
      r.grace_ms = 50;
      ASSERT_TRUE(boardsend(b.path(file(5)), 2, 49, "one"));
      int late = ::open(b.path(file(5)).c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(late, 0);
      for (auto &m : poll(r)) firsts.push_back(m.text);
      std::string rec = boardrecord(3, 49, "two");
      ASSERT_EQ(::write(late, rec.data(), rec.size()), static_cast<ssize_t>(rec.size()));
      for (auto &m : poll(r)) firsts.push_back(m.text);
      if (!killed) finishnodemsgs(r, [&](const nodemsgrec &m) { firsts.push_back(m.text); });
      rec = boardrecord(3, 49, "three"); // after the end of the first
      ASSERT_EQ(::write(late, rec.data(), rec.size()), static_cast<ssize_t>(rec.size()));
      ::close(late);
    }
    EXPECT_EQ(firsts, (std::vector<std::string>{"one", "two"}));
    nodemsgreceiver next;
    startnodemsgreceiver(next, 5);
    next.grace_ms = 50;
    finishnodemsgs(next, [&](const nodemsgrec &m) { seconds.push_back(m.text); });
    EXPECT_EQ(seconds, std::vector<std::string>{"three"});
  }
}

TEST_F(nodemsgfixture, without_takenew_a_poll_finishes_the_taken_file_and_leaves_the_new_one) {
  nodemsgreceiver r;
  r.node = 5;
  r.inplace = false;
  r.useleases = false;
  r.grace_ms = 60000;
  ASSERT_TRUE(boardsend(b.path(file(5)), 2, 49, "first"));
  int late = ::open(b.path(file(5)).c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(late, 0);
  ASSERT_EQ(poll(r).size(), 1u);
  std::string rec = boardrecord(3, 49, "late");
  ASSERT_EQ(::write(late, rec.data(), rec.size()), static_cast<ssize_t>(rec.size()));
  ::close(late);
  ASSERT_TRUE(boardsend(b.path(file(5)), 4, 49, "stays"));
  r.takenew = false;
  auto got = poll(r);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "late");
  EXPECT_EQ(b.read(file(5)), boardrecord(4, 49, "stays"));
}

// At its end a receiver takes nothing new and follows the files it took: a
// late writer that adds a record while the one before is handled, then lets
// go, has both handed on; one that never lets go holds the end only for a
// while beyond the grace period.
TEST_F(nodemsgfixture, the_finish_hands_on_what_late_writers_add_and_leaves_the_new_file) {
  for (bool letsgo : {true, false}) {
    SCOPED_TRACE(letsgo ? "the writer lets go" : "the writer holds on");
    std::filesystem::remove(b.path(file(5)));
    nodemsgreceiver r;
    r.node = 5;
    r.inplace = false;
    r.grace_ms = 0; // the writer's hold alone keeps the file
    ASSERT_TRUE(boardsend(b.path(file(5)), 2, 49, "first"));
    int late = ::open(b.path(file(5)).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(late, 0);
    ASSERT_EQ(poll(r).size(), 1u);
    ASSERT_TRUE(boardsend(b.path(file(5)), 4, 49, "stays"));
    std::string one = boardrecord(3, 49, "late 1"), two = boardrecord(3, 49, "late 2");
    ASSERT_EQ(::write(late, one.data(), one.size()), static_cast<ssize_t>(one.size()));

    std::vector<std::string> got;
    size_t count = finishnodemsgs(r, [&](const nodemsgrec &m) {
      got.push_back(m.text);
      if (m.text != "late 1") return;
      EXPECT_EQ(::write(late, two.data(), two.size()), static_cast<ssize_t>(two.size()));
      if (letsgo) ::close(late);
    });
    if (!letsgo) ::close(late);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(got, (std::vector<std::string>{"late 1", "late 2"}));
    EXPECT_TRUE(r.taken.empty());
    EXPECT_EQ(b.read(file(5)), boardrecord(4, 49, "stays"));
  }
}

TEST_F(nodemsgfixture, beyond_the_limit_of_taken_files_the_records_wait_in_the_file) {
  nodemsgreceiver r;
  r.node = 5;
  r.inplace = false;
  r.grace_ms = 60000;
  size_t got = 0;
  for (size_t i = 0; i < nodemsgmaxtaken + 3; ++i) {
    ASSERT_TRUE(boardsend(b.path(file(5)), 2, 49, std::to_string(i)));
    got += poll(r).size();
  }
  EXPECT_EQ(got, nodemsgmaxtaken);
  EXPECT_EQ(r.taken.size(), nodemsgmaxtaken);
  EXPECT_EQ(nodemsgsize(5), 3 * 84);
  r.grace_ms = 0; // the old batches go, then the waiting records come
  EXPECT_TRUE(poll(r).empty());
  auto rest = poll(r);
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[0].text, std::to_string(nodemsgmaxtaken));
}

// The board appends 10,000 numbered records from another process, one
// open-write-close each, while the receiver polls; each handled record
// is answered to the receiver's own node, every tenth also to node 7.
TEST_F(nodemsgfixture, records_the_board_appends_while_receiving_arrive_exactly_once) {
  constexpr int count = 10000;
  nodemsgreceiver r;
  startnodemsgreceiver(r, 5);
  r.grace_ms = 500;
  std::string path = b.path(file(5));
  pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < count; ++i)
      if (!boardsend(path, 2, 49, "msg " + std::to_string(i))) _exit(1);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  std::vector<int> seen(count, 0);
  int received = 0, strays = 0, status = -1;
  bool childdone = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    size_t n = pollnodemsgs(r, [&](const nodemsgrec &m) {
      int i = -1;
      if (m.text.rfind("msg ", 0) == 0) i = std::stoi(m.text.substr(4));
      if (i >= 0 && i < count) ++seen[static_cast<size_t>(i)];
      else ++strays;
      ++received;
      sendnodemsgfrom(5, 5, "answer " + m.text);
      if (i % 10 == 0) sendnodemsgfrom(5, 7, "answer " + m.text);
    });
    if (!childdone && waitpid(child, &status, WNOHANG) == child) childdone = true;
    // Once the board is done and nothing is pending, nothing more can come.
    if (childdone && r.taken.empty() && nodemsgsize(5) == 0) break;
    if (n == 0) platform::sleep_ms(1);
  }
  if (!childdone) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(received, count);
  EXPECT_EQ(strays, 0); // no answer to node 5 came back
  for (int i = 0; i < count; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], 1) << "msg " << i;
  EXPECT_EQ(b.read(file(5)), "");
  auto answers = boardread(b.path(file(7)));
  ASSERT_EQ(answers.size(), static_cast<size_t>(count / 10));
  EXPECT_EQ(answers[0].fromnode, 5);
}

// Only this process's own answers are wiped: a message another Kelvra
// process sends to the receiver's node meanwhile stays for the next poll.
TEST_F(nodemsgfixture, another_process_sending_during_the_handling_is_kept) {
  b.config(testsupport::basic_config());
  nodemsgreceiver r;
  startnodemsgreceiver(r, botnode);
  ASSERT_TRUE(boardsend(b.path(file(botnode)), 2, 49, "question"));
  std::vector<std::string> texts;
  int status = -1;
  pollnodemsgs(r, [&](const nodemsgrec &m) {
    texts.push_back(m.text);
    sendnodemsg(botnode, "own answer");
    status = testsupport::run_kelvra({"1", "-", "no", std::to_string(botnode), "outside"}, b.root()).status;
  });
  EXPECT_EQ(texts, std::vector<std::string>{"question"});
  EXPECT_EQ(status, 0);
  auto later = poll(r);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].text, "outside ");
  EXPECT_EQ(later[0].fromnode, botnode);
  EXPECT_TRUE(poll(r).empty());
}

// Threads of one process sending to a node while its receiver polls on
// another thread: nothing interleaves, nothing is lost.
TEST_F(nodemsgfixture, sends_from_several_threads_while_a_thread_receives) {
  constexpr int threads = 4, each = 250;
  std::atomic<int> sent{0};
  std::vector<int> seen(threads * each, 0);
  nodemsgreceiver r;
  startnodemsgreceiver(r, 5);
  r.grace_ms = 100;
  std::thread receiver([&] {
    int got = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((got < threads * each || !r.taken.empty()) && std::chrono::steady_clock::now() < until) {
      size_t n = pollnodemsgs(r, [&](const nodemsgrec &m) {
        ++seen[static_cast<size_t>(std::stoi(m.text))];
      });
      got += static_cast<int>(n);
      if (n == 0) platform::sleep_ms(1);
    }
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        sendnodemsgfrom(t, 5, std::to_string(t * each + i));
        ++sent;
      }
    });
  for (auto &s : senders) s.join();
  receiver.join();
  EXPECT_EQ(sent.load(), threads * each);
  for (int i = 0; i < threads * each; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], 1) << i;
}

// A send that the file size limit cuts short leaves no broken record.
TEST_F(nodemsgfixture, a_short_write_is_taken_back_and_fails) {
  std::string one = boardrecord(2, 49, "kept");
  b.write(file(5), one);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {84 + 40, 84 + 40};
    setrlimit(RLIMIT_FSIZE, &lim);
    sendnodemsgfrom(3, 5, "cut short");
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(b.read(file(5)), one);
}
