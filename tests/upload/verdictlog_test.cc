// The verdict log: a whole line for every file judged, written in one
// piece, also by many nodes at once, and never at the cost of a verdict.
#include "support/board.h"
#include "support/pipelineboard.h"
#include "upload/verdictlog.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/stat.h>

using testsupport::pipelineboard;

namespace {
// Empty fields are kept, so a line with n tabs always gives n + 1 fields: "a\t\tb" gives "a", ""
// and "b", and an empty line gives one empty field. The tests that count nine fields rely on this,
// as the last one is empty for an upload without a virus.
std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> out;
  size_t i = 0;
  for (;;) {
    size_t j = line.find('\t', i);
    out.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) return out;
    i = j + 1;
  }
}

// The lines of the log, each split at its tabs.
std::vector<std::vector<std::string>> logged(const pipelineboard &p) {
  std::vector<std::vector<std::string>> out;
  std::string text = p.b.read("verdicts.log"), line;
  for (char c : text) {
    // Only a line end moves a line into the result, so text after the last one is still in line
    // when the loop is done and fails the check below. The comma keeps the clear within the else;
    // as a statement of its own it would run after every character.
    if (c != '\n') line += c;
    else out.push_back(fields(line)), line.clear();
  }
  EXPECT_TRUE(line.empty()) << "an unfinished line: " << line;
  return out;
}

// The offset from UTC is required, in digits with a colon: a time ending in "+02:00" matches, one
// ending in "Z" or in nothing does not.
const std::regex isotime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
} // namespace

TEST(verdictlog, every_verdict_gets_its_line) {
  pipelineboard p;
  p.set("verdictlog", p.b.path("verdicts.log"));
  p.make_zip("upload/good.zip", {{"readme.txt", "hello"}});
  p.make_zip("upload/bad.zip", {{"eicar.com", testsupport::eicar}});
  p.make_zip("upload/broken.zip", {{"a.txt", std::string(5000, 'a')}});
  p.damage("upload/broken.zip");
  p.b.write("upload/blob.bin", std::string("\x01\x02\xff\xfe", 4) + std::string(300, '\x90'));
  p.b.write("upload/DESCRIPT.ION", "a.zip x\r\n");
  // lands is relative to the board's directory. The refused file is expected to stay in upload.
  struct { const char *name, *format, *verdict, *lands; } cases[] = {
      {"good.zip", "zip", "passed", "upload/good.zip"},   {"bad.zip", "zip", "virus", "virus/bad.zip"},
      {"broken.zip", "zip", "corrupt", "unknown/broken.zip"}, {"blob.bin", "unknown", "noarch", "unknown/blob.bin"},
      {"DESCRIPT.ION", "unknown", "refused", "upload/DESCRIPT.ION"},
  };
  for (auto &c : cases) {
    // Taken before the run, which may move the file away or add the board's file to it: the log
    // has to give the size as uploaded.
    std::string size = std::to_string(p.b.read(std::string("upload/") + c.name).size());
    p.upload(c.name);
    auto lines = logged(p);
    ASSERT_FALSE(lines.empty()) << c.name;
    // All cases share one board and the log grows with each, so the last line is this case's. The
    // count after the loop catches a case that logged more than one.
    auto f = lines.back();
    ASSERT_EQ(f.size(), 9u) << c.name;
    EXPECT_TRUE(std::regex_match(f[0], isotime)) << f[0];
    EXPECT_EQ(f[1], "5");
    EXPECT_EQ(f[2], "Foo Bar");
    EXPECT_EQ(f[3], c.name);
    EXPECT_EQ(f[4], size) << c.name;
    EXPECT_EQ(f[5], c.format) << c.name;
    EXPECT_EQ(f[6], c.verdict) << c.name;
    EXPECT_EQ(f[7], p.b.path(c.lands)) << c.name;
    // What the scanner reported: the upload itself and the file inside.
    if (std::string(c.verdict) == "virus") {
      EXPECT_NE(f[8].find("bad.zip: Eicar-Test-Signature.UNOFFICIAL FOUND"), std::string::npos) << f[8];
      EXPECT_NE(f[8].find("eicar.com: Eicar-Test-Signature.UNOFFICIAL FOUND"), std::string::npos) << f[8];
    } else {
      EXPECT_EQ(f[8], "") << c.name;
    }
  }
  EXPECT_EQ(logged(p).size(), std::size(cases));
}

TEST(verdictlog, a_list_run_logs_every_file_it_judged) {
  pipelineboard p;
  p.set("verdictlog", p.b.path("verdicts.log"));
  p.make_zip("upload/one.zip", {{"a.txt", "a"}});
  p.make_zip("upload/two.zip", {{"b.txt", "b"}});
  // upload/none.zip is never made, so three names in the list give two lines in the log.
  p.b.write("list.txt", "upload/one.zip\r\nupload/none.zip\r\nupload/two.zip\r\n");
  p.kelvra({"5", "-", "@list.txt"});
  auto lines = logged(p);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][3], "upload/one.zip");
  EXPECT_EQ(lines[1][3], "upload/two.zip");
  EXPECT_EQ(lines[1][6], "passed");
}

TEST(verdictlog, names_with_tabs_and_line_ends_stay_on_their_line) {
  pipelineboard p;
  p.set("verdictlog", p.b.path("verdicts.log"));
  // The user's name here holds a tab and ends in a backslash; the \r\n after it ends the line of
  // the file.
  p.b.write("work/sin5", "Foo\tBar\\\r\n1\r\n");
  std::string name = "a\tb\x01.zip";
  p.make_zip("upload/" + name, {{"a.txt", "a"}});
  auto r = p.upload(name);
  auto lines = logged(p);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  ASSERT_EQ(lines[0].size(), 9u);
  // A tab becomes a backslash and a t, and a backslash is doubled, so a backslash and t really in
  // a name cannot be taken for a tab.
  EXPECT_EQ(lines[0][2], "Foo\\tBar\\\\");
  EXPECT_EQ(lines[0][3], "a\\tb\\x01.zip");
  EXPECT_EQ(logfield("x\ny\rz"), "x\\ny\\rz");
}

TEST(verdictlog, a_log_that_cannot_be_written_costs_a_warning_and_never_the_verdict) {
  // Two ways to fail: a directory that does not exist, and a path that is itself a directory.
  for (const char *where : {"nodir/verdicts.log", "adir"}) {
    pipelineboard p;
    p.b.mkdir("adir");
    p.set("verdictlog", p.b.path(where));
    p.make_zip("upload/good.zip", {{"readme.txt", "hello"}});
    auto r = p.upload("good.zip");
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "good.zip", ""})) << r.out;
    EXPECT_NE(r.out.find("verdictlog: " + p.b.path(where) + ": cannot be written.\n"), std::string::npos) << r.out;
    EXPECT_EQ(p.srun(), "-");
  }
}

TEST(verdictlog, without_the_key_no_log_is_written) {
  pipelineboard p;
  p.make_zip("upload/good.zip", {{"readme.txt", "hello"}});
  p.upload("good.zip");
  EXPECT_FALSE(p.b.exists("verdicts.log"));
}

TEST(verdictlog, fifty_nodes_at_once_give_fifty_whole_lines) {
  pipelineboard p;
  p.set("verdictlog", p.b.path("verdicts.log"));
  std::vector<std::pair<int, std::string>> uploads;
  for (int node = 1; node <= 50; ++node) {
    std::string name = "n" + std::to_string(node) + ".zip";
    p.make_zip("upload/" + name, {{"readme.txt", std::string(static_cast<size_t>(node) * 100, 'x')}});
    uploads.emplace_back(node, name);
  }
  p.uploads_at_once(uploads);
  auto lines = logged(p);
  ASSERT_EQ(lines.size(), 50u);
  std::set<std::string> nodes;
  for (auto &f : lines) {
    ASSERT_EQ(f.size(), 9u);
    EXPECT_TRUE(std::regex_match(f[0], isotime));
    // Ties two fields of one line together: pieces of two nodes' lines mixed into one would give a
    // name that does not fit its node.
    EXPECT_EQ(f[3], "n" + f[1] + ".zip");
    EXPECT_EQ(f[6], "passed");
    nodes.insert(f[1]);
  }
  // Fifty lines could still hold one node twice and lack another; fifty different nodes rule that
  // out.
  EXPECT_EQ(nodes.size(), 50u);
}
