/*
 * Checks how the user information file is named, read and, when it is missing, filled with
 * defaults. The path test sets the global settings and runstate directly, the run tests start the
 * whole program on a temporary board, and the fixture tests call readsin in this process. The
 * fixture tests hand over their input in a file and find the result in the globals username and
 * sinmode.
 */
#include "base/runstate.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "support/inprocess.h"

#include <gtest/gtest.h>

using testsupport::run_kelvra;
using testsupport::tempboard;

namespace {
// Each search resumes one character after the start of the last match, so overlapping matches
// count too: "aa" is found twice in "aaa".
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
  return n;
}

struct sinfixture : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    // The directory and node 5 together make sinpath() name the same tmp/sin5 that the tests write
    // and read through the board.
    settings.tmpdir = b.path("tmp");
    runstate.node = 5;
    // A stale name that no case expects, so a readsin that leaves username alone is noticed.
    username = "old";
  }
};
} // namespace

TEST(sinpath, is_tmpdir_sin_and_the_node_number) {
  runstate.node = 3;
  settings.tmpdir = "/d/work";
  EXPECT_EQ(sinpath(), "/d/work/sin3");
  runstate.node = 0;
  EXPECT_EQ(sinpath(), "/d/work/sin0");
  // The slash is added even to an empty directory, which puts the file in the root.
  settings.tmpdir = "";
  EXPECT_EQ(sinpath(), "/sin0");
}

TEST(initsin_run, a_missing_file_in_an_upload_run_gets_the_defaults_and_is_used) {
  tempboard b;
  // The user's name reaches the comment file, which shows what was read.
  std::string cfg = testsupport::basic_config();
  // The line lands at the end of whatever section precedes [suser]. Without that header find
  // returns npos and insert throws.
  cfg.insert(cfg.find("[suser]"), "addcomment=yes\n");
  b.config(cfg + "[comment]\nby %u\n");
  auto r = run_kelvra({"5", "-", "login"}, b.root());
  EXPECT_EQ(r.status, 0);
  std::string missing = b.path("tmp/sin5") + ": no such file.\n";
  EXPECT_NE(r.out.find(missing + "User information file not found. Using defaults.\n"),
            std::string::npos) << r.out;
  // Once the defaults are written they have to be used without a second failed attempt to open the
  // file.
  EXPECT_EQ(count(r.out, missing), 1u);
  EXPECT_EQ(b.read("tmp/sin5"), "Foo Bar\r\n-\r\n");
  EXPECT_EQ(b.read("tmp/comm-5"), "by Foo Bar\r\n\r\n");
  EXPECT_NE(r.out.find("--> Run BBBS before running Kelvra."), std::string::npos);
}

TEST(initsin_run, buildcfg_mode_writes_no_file_and_says_nothing_about_it) {
  tempboard b;
  b.config(testsupport::basic_config()); // nodes=3: node 7 gets no file from the set-up either
  auto r = run_kelvra({"7", "-", "buildcfg"}, b.root());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("no such file"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("User information file not found"), std::string::npos);
  EXPECT_FALSE(b.exists("tmp/sin7"));
}

TEST_F(sinfixture, only_a_second_line_of_exactly_1_turns_sinmode_on) {
  // A name of 300 characters is cut to 255, and the mode still comes from the next line, so the 45
  // characters left over must not be taken for the second line.
  struct { std::string content; std::string user; bool on; } cases[] = {
      {"Vir Urere\r\n1\r\n", "Vir Urere", true},
      {"Vir Urere\n1\n", "Vir Urere", true}, // LF only
      {"Vir Urere\r\n1", "Vir Urere", true}, // no last line end
      {"Vir Urere\r\n1 \r\n", "Vir Urere", false},
      {"Vir Urere\r\nyes\r\n", "Vir Urere", false},
      {"Vir Urere\r\n0\r\n", "Vir Urere", false},
      {"Vir Urere\r\n-\r\n", "Vir Urere", false},
      {"Vir Urere\r\n", "Vir Urere", false},
      {"", "", false},
      {"\r\n1\r\nmore\r\n", "", true},
      {std::string(300, 'n') + "\r\n1\r\n", std::string(255, 'n'), true},
  };
  for (auto &c : cases) {
    b.write("tmp/sin5", c.content);
    // Starting from the opposite of the wanted value makes a readsin that never sets sinmode fail
    // in every case.
    sinmode = !c.on;
    readsin();
    EXPECT_EQ(username, c.user) << c.content;
    EXPECT_EQ(sinmode, c.on) << c.content;
  }
}

TEST_F(sinfixture, readsin_writes_its_own_defaults_when_the_file_is_gone) {
  testing::internal::CaptureStdout();
  readsin();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, b.path("tmp/sin5") + ": no such file.\n");
  // This name has no blank, unlike the "Foo Bar" that an upload run writes.
  EXPECT_EQ(b.read("tmp/sin5"), "FooBar\r\n-\r\n");
  EXPECT_EQ(username, "FooBar");
  EXPECT_FALSE(sinmode);
}
