/*
 * Pins down how a configuration text turns into values: the tests write a text to a temporary
 * board, open it with cfg_open and ask the resulting cfgfile for keyed values, numbered entries or
 * counts. The parameterised ones run with CR LF and with LF ends and must give the same answers.
 * Further tests cover the helpers matchkey and cfg_yes, whole uploads beside an overlong line, and
 * random bytes. An empty string is the reader's answer for what is not there.
 */
#include "config/cfgfile.h"
#include "support/board.h"
#include "support/pipelineboard.h"

#include <gtest/gtest.h>
#include <random>

using testsupport::tempboard;

namespace {
// The configuration written from text with CR LF or LF line ends, read.
class cfgsections : public ::testing::TestWithParam<bool> {
protected:
  tempboard b;
  cfgfile cfg;
  void load(const std::string &text) { cfg = cfg_open(b.config(text, GetParam())); }
};
} // namespace

INSTANTIATE_TEST_SUITE_P(line_ends, cfgsections, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "crlf" : "lf"; });

// The key must stand at the very start of a line, so " blank=1" and "gap =1" are not found, while
// blanks after the = stay in the value. Of repeated keys the last non-empty value wins: twice=
// gives b, but the empty second keep= leaves a. A second [main] is not read, so later= gives
// nothing.
TEST_P(cfgsections, finds_keys_by_exact_name_in_their_section) {
  load("above=1\n"
       "[main]\n"
       "\n"
       "tmpdir=/tmp/x\n"
       "spaced= a b \n"
       " blank=1\n"
       "gap =1\n"
       "Upper=1\n"
       "eq=a=b\n"
       "twice=a\n"
       "twice=b\n"
       "keep=a\n"
       "keep=\n"
       "; comment=1\n"
       "[other]\n"
       "only=x\n"
       "[main]\n"
       "later=1\n");
  struct { const char *key, *section, *want; } cases[] = {
      {"tmpdir=", "[main]", "/tmp/x"}, {"spaced=", "[main]", " a b "},
      {"blank=", "[main]", ""},        {"gap=", "[main]", ""},
      {"upper=", "[main]", ""},        {"Upper=", "[main]", "1"},
      {"eq=", "[main]", "a=b"},        {"twice=", "[main]", "b"},
      {"keep=", "[main]", "a"},        {"only=", "[main]", ""},
      {"only=", "[other]", "x"},       {"later=", "[main]", ""},
      {"above=", "[main]", ""},        {"tmpdir=", "[Main]", ""},
      {"tmpdir=", "[missing]", ""},    {"comment=", "[main]", ""},
  };
  for (auto &c : cases) EXPECT_EQ(cfg_getvalue(cfg, c.key, c.section), c.want) << c.key << c.section;
}

// Entries count from 1. Comments and empty lines take no number but a line of two blanks does, so
// b is entry 4. The final y counts although no line end follows it.
TEST_P(cfgsections, numbers_list_entries_and_counts_them) {
  load("[list]\n"
       "a\n"
       "; a comment\n"
       "\n"
       "  \n"
       "key=value\n"
       "b\n"
       "[next]\n"
       "c\n"
       "[last]\n"
       "x\n"
       "y");
  EXPECT_EQ(cfg_getitem(cfg, "[list]", 1), "a");
  EXPECT_EQ(cfg_getitem(cfg, "[list]", 2), "  ");
  EXPECT_EQ(cfg_getitem(cfg, "[list]", 3), "key=value");
  EXPECT_EQ(cfg_getitem(cfg, "[list]", 4), "b");
  EXPECT_EQ(cfg_getitem(cfg, "[list]", 5), "");
  EXPECT_EQ(cfg_countitems(cfg, "[list]"), 4);
  EXPECT_EQ(cfg_countitems(cfg, "[last]"), 2);
  EXPECT_EQ(cfg_getitem(cfg, "[last]", 3), "");
  EXPECT_EQ(cfg_countitems(cfg, "[none]"), 0);
  EXPECT_EQ(cfg_getitem(cfg, "[none]", 1), "");
}

TEST_P(cfgsections, any_line_beginning_with_a_bracket_ends_a_section) {
  load("[main]\nkey=1\n[not a header\nafter=2\n");
  EXPECT_EQ(cfg_getvalue(cfg, "key=", "[main]"), "1");
  EXPECT_EQ(cfg_getvalue(cfg, "after=", "[main]"), "");
}

// The 50 characters past the cut are dropped, not read as a line of their own.
TEST_P(cfgsections, cuts_long_lines_and_reads_the_next_one) {
  std::string longvalue(300, 'v');
  load("[main]\nlong=" + longvalue + "\nnext=ok\n");
  EXPECT_EQ(cfg_getvalue(cfg, "long=", "[main]"), std::string(250, 'v')); // 255 with the key
  EXPECT_EQ(cfg_getvalue(cfg, "next=", "[main]"), "ok");
}

// A long line is a fault because the reader would cut its value; a comment
// has none, so a commented-out long scanner line must not stop the board.
TEST_P(cfgsections, a_long_line_is_noted_unless_it_is_a_comment) {
  std::string longtext(300, 'v');
  load("[main]\n;vcmdline=" + longtext + "\nlong=" + longtext + "\n[list]\n" + longtext + "\n; " + longtext +
       "\n");
  EXPECT_EQ(cfg.longlines, (std::vector<size_t>{3, 5}));
}

// End to end: the board's uploads go on beside a commented-out long
// scanner line, and a long line that is read still stops the run.
TEST(cfgfile_lines, a_commented_out_long_line_stops_no_upload) {
  for (bool commented : {true, false}) {
    testsupport::pipelineboard p;
    std::string longline = "vcmdline=" + std::string(260, 'x') + " %f";
    // The scanner line rides in on the value of found-user, below that key. It has 9 + 260 + 3 =
    // 272 characters, over the 255 the reader keeps.
    p.set("found-user", "SysOp\n" + std::string(commented ? ";" : "") + longline);
    p.b.write("upload/readme.txt", "clean\r\n");
    auto r = p.upload("upload/readme.txt");
    EXPECT_EQ(p.sout()[0], commented ? "ok" : "crash") << r.out;
    if (commented) {
      EXPECT_EQ(r.out.find("quitting"), std::string::npos) << r.out;
    }
  }
}

TEST_P(cfgsections, ctrl_z_ends_the_file) {
  load("[main]\nfirst=1\n\x1asecond=2\n");
  EXPECT_EQ(cfg_getvalue(cfg, "first=", "[main]"), "1");
  EXPECT_EQ(cfg_getvalue(cfg, "second=", "[main]"), "");
}

TEST(cfgfile_lines, lone_carriage_returns_end_lines_too) {
  tempboard b;
  b.write("sconf", "[main]\rkey=cr\r[x]\r");
  cfgfile cfg = cfg_open(b.path("sconf"));
  EXPECT_EQ(cfg_getvalue(cfg, "key=", "[main]"), "cr");
}

// A missing key and a key with nothing after it both give an empty string; the result cannot tell
// them apart.
TEST(matchkey, returns_the_rest_after_the_key) {
  EXPECT_EQ(matchkey("vprg=scan.exe", "vprg="), "scan.exe");
  EXPECT_EQ(matchkey("vprg", "vprg="), "");
  EXPECT_EQ(matchkey("xvprg=1", "vprg="), "");
  EXPECT_EQ(matchkey("vprg=", "vprg="), "");
}

TEST(cfg_yes, is_yes_only_for_the_exact_word) {
  EXPECT_TRUE(cfg_yes("yes"));
  for (auto v : {"Yes", "YES", "yes ", " yes", "no", "", "y"}) EXPECT_FALSE(cfg_yes(v)) << v;
}

TEST(cfgfile_random, random_bytes_never_break_the_reader) {
  tempboard b;
  // The fixed seed makes a failing round repeatable. Half the bytes come from the alphabet, so
  // that headers, comments and line ends turn up often enough to matter.
  std::mt19937 rng(12345);
  const char alphabet[] = "[]=;\r\n\x1a main tmpdir=ab";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    size_t len = rng() % 2000;
    for (size_t i = 0; i < len; ++i)
      text += (rng() % 2) ? static_cast<char>(rng() % 256) : alphabet[rng() % (sizeof alphabet - 1)];
    b.write("sconf", text);
    cfgfile cfg = cfg_open(b.path("sconf"));
    std::string v = cfg_getvalue(cfg, "tmpdir=", "[main]");
    EXPECT_LE(v.size(), 255u);
    // The count and the numbering must agree: entries 1 to n hold something and n + 1 is empty.
    int n = cfg_countitems(cfg, "[main]");
    for (int k = 1; k <= n; ++k) EXPECT_FALSE(cfg_getitem(cfg, "[main]", k).empty());
    EXPECT_EQ(cfg_getitem(cfg, "[main]", n + 1), "");
  }
}
