/*
 * Drives the node status functions against a bbbsnode file in a temporary directory and compares
 * the bytes and words that come out. Each test writes the file first, calls nodelogin, nodelogout,
 * nodeinfo, nodeactive or nodecount, then reads the file or the decoded record back. Records are
 * 88 bytes and nodes count from 1, so node n starts at byte (n - 1) * 88. The global settings
 * supply the name, mode and speed that a login stores, so they must be set before the call.
 */
#include "base/runstate.h"
#include "bbbs/nodestatus.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "support/boardnode.h"
#include "support/inprocess.h"
#include "support/pty.h"

#include <gtest/gtest.h>

using testsupport::boardnoderec;
using testsupport::boardreadnode;

namespace {

struct nodestatuscase : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.name = "Kelvra dude";
    settings.mode = 7;
    settings.speed = 38400;
  }
  std::string file() const { return b.path("tmp/bbbsnode"); }
  // Three nodes of the board's own records, then tail.
  std::string threenodes(const std::string &tail = "") const {
    // Three records make 264 bytes, so a tail shorter than 88 bytes never forms a fourth node. The
    // differing last arguments let a test tell one node's leftover bytes from another's.
    return boardnoderec(1, 2400, "Anna") + boardnoderec(7, 0, "Bert", 0x5A) +
           boardnoderec(3, 14400, "Carl", 0xC3) + tail;
  }
};

// Bytes 8 and 9 hold the minute and hour of a moment within the call.
void expect_time_of_call(const std::string &rec, const platform::datetime &before,
                         const platform::datetime &after) {
  auto minute = static_cast<unsigned char>(rec[8]), hour = static_cast<unsigned char>(rec[9]);
  // Minute and hour must both come from the same moment, since the clock may turn during the call.
  // Between 10:59 and 11:00 a record may say 10:59 or 11:00, but a mixed 10:00 fails.
  bool atbefore = minute == before.minute && hour == before.hour;
  bool atafter = minute == after.minute && hour == after.hour;
  EXPECT_TRUE(atbefore || atafter) << int(hour) << ":" << int(minute);
}

} // namespace

TEST_F(nodestatuscase, the_number_of_nodes_is_the_whole_records) {
  // 270 bytes are three records and 6 bytes over, which don't count; 87 bytes are one short of a
  // record and give 0.
  struct { size_t bytes; long long nodes; } cases[] = {{264, 3}, {270, 3}, {87, 0}, {0, 0}, {88, 1}};
  for (auto &c : cases) {
    b.write("tmp/bbbsnode", std::string(c.bytes, '\x01'));
    EXPECT_EQ(nodecount(), c.nodes) << c.bytes;
  }
}

TEST_F(nodestatuscase, login_writes_the_bots_fields_and_keeps_every_other_byte) {
  for (size_t size : {264u, 270u}) {
    std::string before = threenodes(std::string(size - 264, '\x77'));
    b.write("tmp/bbbsnode", before);
    platform::datetime t0 = platform::now_local();
    nodelogin(3);
    platform::datetime t1 = platform::now_local();

    std::string after = b.read("tmp/bbbsnode");
    ASSERT_EQ(after.size(), size);
    EXPECT_EQ(after.substr(0, 176), before.substr(0, 176)); // nodes 1 and 2
    EXPECT_EQ(after.substr(264), before.substr(264));       // the 6 bytes of no node
    std::string rec = after.substr(176, 88);
    std::string want = before.substr(176, 88);
    // The expected record starts as the old one and changes only where a login writes, so a stray
    // write elsewhere shows up in the comparison.
    want[2] = 0;
    want[3] = 7;
    // The speed is stored low byte first: 38400 is 0x9600, so byte 4 gets 0x00 and byte 5 gets
    // 0x96.
    want[4] = static_cast<char>(38400 & 0xff);
    want[5] = static_cast<char>(38400 >> 8);
    want[10] = want[11] = 0;
    // Zeros fill each name field to its end (11 + 35 = 46, 11 + 19 = 30), so nothing of a longer
    // earlier name remains.
    want.replace(12, 46, "Kelvra dude" + std::string(35, '\0'));
    want.replace(58, 30, "Kelvra dude" + std::string(19, '\0'));
    expect_time_of_call(rec, t0, t1);
    // The time was checked above; copying it in lets the whole record be compared.
    want[8] = rec[8];
    want[9] = rec[9];
    EXPECT_EQ(rec, want) << size;
    EXPECT_EQ(rec.substr(0, 2), "\xC3\xC3"); // board data kept
    EXPECT_EQ(rec.substr(6, 2), "\xC3\xC3");
  }
}

TEST_F(nodestatuscase, logout_after_login_writes_the_same_with_status_0) {
  b.write("tmp/bbbsnode", threenodes());
  nodelogin(2);
  std::string loggedin = boardreadnode(file(), 2);
  nodelogout(2);
  std::string loggedout = boardreadnode(file(), 2);
  EXPECT_EQ(loggedout[3], 0);
  // Status and time are evened out so that any other difference between the two records fails.
  loggedout[3] = loggedin[3];
  loggedout[8] = loggedin[8]; // a minute may have passed
  loggedout[9] = loggedin[9];
  EXPECT_EQ(loggedout, loggedin);
  nodeinforec r = nodeinfo(2);
  EXPECT_EQ(r.status, "-");
  EXPECT_EQ(r.username, "Kelvra dude");
  EXPECT_EQ(r.speed, "38400");
  EXPECT_FALSE(nodeactive(2));
}

TEST_F(nodestatuscase, status_codes_and_speeds_decode_as_words) {
  struct { uint8_t code; uint16_t speed; const char *status, *speedtext; bool active; } cases[] = {
      {0, 0, "-", "local", false},          {1, 38400, "available", "38400", true},
      {2, 1, "not available", "1", true},   {3, 65535, "writing", "65535", true},
      {4, 0, "grab", "local", true},        {5, 0, "download", "local", true},
      {6, 0, "upload", "local", true},      {7, 0, "chat", "local", true},
      {8, 0, "door", "local", true},        {9, 0, "groupchat", "local", true},
      {10, 0, "telnet", "local", true},     {11, 300, "-", "300", false},
      {255, 0, "-", "local", false},
  };
  for (auto &c : cases) {
    // The wanted record is the second, so a reader that ignored the node number would return "x".
    b.write("tmp/bbbsnode", boardnoderec(1, 0, "x") + boardnoderec(c.code, c.speed, "User"));
    nodeinforec r = nodeinfo(2);
    EXPECT_EQ(r.status, c.status) << int(c.code);
    EXPECT_EQ(r.speed, c.speedtext) << int(c.code);
    EXPECT_EQ(r.username, "User");
    EXPECT_EQ(nodeactive(2), c.active) << int(c.code);
  }
}

TEST_F(nodestatuscase, a_node_without_a_record_reads_as_zeros_and_is_never_written) {
  std::string before = threenodes("\x01\x02");
  b.write("tmp/bbbsnode", before);
  // 4 is the first number past the whole records; the two tail bytes must not pass for its record.
  for (long long node : {0LL, -1LL, 4LL, 1000LL}) {
    nodeinforec r = nodeinfo(node);
    EXPECT_EQ(r.username, "") << node;
    EXPECT_EQ(r.status, "-");
    EXPECT_EQ(r.speed, "local");
    EXPECT_FALSE(nodeactive(node));
    nodelogin(node);
    nodelogout(node);
    EXPECT_EQ(b.read("tmp/bbbsnode"), before) << node;
  }
}

TEST_F(nodestatuscase, long_names_fill_their_fields_without_terminator) {
  // Cut to 46 characters, n50 keeps 30 a's and 16 b's; cut to 30, only the a's.
  std::string n46(46, 'n'), n50 = std::string(30, 'a') + std::string(20, 'b');
  b.write("tmp/bbbsnode", threenodes());
  settings.name = n46;
  nodelogin(1);
  std::string rec = boardreadnode(file(), 1);
  EXPECT_EQ(rec.substr(12, 46), n46);
  EXPECT_EQ(rec.substr(58, 30), std::string(30, 'n'));
  EXPECT_EQ(nodeinfo(1).username, n46);

  settings.name = n50;
  nodelogin(1);
  rec = boardreadnode(file(), 1);
  EXPECT_EQ(rec.substr(12, 46), n50.substr(0, 46));
  EXPECT_EQ(rec.substr(58, 30), n50.substr(0, 30));
  EXPECT_EQ(nodeinfo(1).username, n50.substr(0, 46));

  // A board name of 46 characters reads back whole, its neighbour untouched.
  b.write("tmp/bbbsnode", boardnoderec(1, 0, n46, 'Z'));
  EXPECT_EQ(nodeinfo(1).username, n46);
}

TEST_F(nodestatuscase, the_speed_is_stored_in_its_low_16_bits) {
  b.write("tmp/bbbsnode", threenodes());
  // 70000 - 65536 = 4464, which is 0x1170 and lies in the file as 0x70, 0x11.
  settings.speed = 70000; // 0x11170
  settings.mode = 2;
  nodelogin(1);
  std::string rec = boardreadnode(file(), 1);
  EXPECT_EQ(rec.substr(3, 3), std::string("\x02\x70\x11", 3));
  EXPECT_EQ(nodeinfo(1).speed, "4464");
}

TEST_F(nodestatuscase, verbose_login_names_the_file_length) {
  b.write("tmp/bbbsnode", threenodes("abcdef"));
  runstate.verbose = true;
  // The length counts the whole file, 264 bytes of records plus the 6 of the tail, not just the
  // record changed.
  EXPECT_EQ(output_of([] { nodelogin(3); }), "** dbg: writing 270 bytes.\n");
  runstate.verbose = false;
  EXPECT_EQ(output_of([] { nodelogout(3); }), "");
}

TEST_F(nodestatuscase, a_missing_file_ends_the_program_with_its_messages) {
  std::string path = b.path("tmp") + "/bbbsnode";
  std::string advice = path + ": no such file\n--> Run BBBS before running Kelvra.\n";
  std::string plain = path + ": no such file.\n";
  // nodeactive ends with a full stop and no advice, unlike the other three.
  struct { const char *what; std::function<void()> call; std::string out; } cases[] = {
      {"nodeinfo", [] { nodeinfo(1); }, advice},
      {"nodelogin", [] { nodelogin(1); }, advice},
      {"nodelogout", [] { nodelogout(1); }, advice},
      {"nodeactive", [] { nodeactive(1); }, plain},
  };
  for (auto &c : cases) EXPECT_EQ(quitoutput(c.call), c.out) << c.what;
  // Login and logout must not create the file they failed to find.
  EXPECT_FALSE(b.exists("tmp/bbbsnode"));
}

TEST_F(nodestatuscase, nodecount_of_a_missing_file_is_a_run_time_error) {
  std::string out = crashoutput([] { nodecount(); });
  // Only the text up to the @ is compared, so what follows it may vary.
  EXPECT_NE(out.find("> meditation caused by missing file. (2 @"), std::string::npos) << out;
}
