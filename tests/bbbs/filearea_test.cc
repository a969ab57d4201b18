/*
 * Checks how the board's lists of file areas are read, from a single line up to a whole list, and
 * which node numbers belong to the board. Parsing a line needs no files, so that test runs without
 * the fixture. The others work on the global settings, whose bbsdir the fixture points into the
 * test's own directory, so the lists read are those the test has just written there.
 */
#include "bbbs/filearea.h"
#include "bbbs/nodestatus.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "support/inprocess.h"

#include <gtest/gtest.h>

namespace {
struct fileareacase : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.bbsdir = b.path("bbs");
  }
};

// Puts a whole list into one string, a line for each area, so that one comparison covers order,
// fields and openness.
std::string described(const std::vector<filearea> &areas) {
  std::string out;
  for (const filearea &a : areas) out += a.name + "|" + a.dir + "|" + a.flags + (areaopen(a) ? "|open" : "") + "\n";
  return out;
}
} // namespace

TEST(filearea, a_line_names_an_area_by_its_first_two_words_and_the_flags_after_its_first_at_sign) {
  // In "a@-- /f @rw" the first at sign stands inside the name, so the flags are "-- /f @rw", and
  // the r and w further on do not open the area. A w alone, as in "-w", does.
  struct {
    std::string line;
    bool named;
    std::string name, dir, flags;
    bool open;
  } cases[] = {
      {"files /f/files @rw 12", true, "files", "/f/files", "rw 12", true},
      {"pics\t/f/pics", true, "pics", "/f/pics", "", false},
      {"a@-- /f @rw", true, "a@--", "/f", "-- /f @rw", false},
      {"priv /f/priv @--", true, "priv", "/f/priv", "--", false},
      {"upl /f/upl @-w", true, "upl", "/f/upl", "-w", true},
      {"lonely", false, "", "", "", false},
      {"lonely   ", false, "", "", "", false},
      {"", false, "", "", "", false},
  };
  for (auto &c : cases) {
    filearea a;
    ASSERT_EQ(parsearea(c.line, a), c.named) << c.line;
    if (!c.named) continue;
    EXPECT_EQ(a.name, c.name) << c.line;
    EXPECT_EQ(a.dir, c.dir) << c.line;
    EXPECT_EQ(a.flags, c.flags) << c.line;
    EXPECT_EQ(areaopen(a), c.open) << c.line;
    // The raw line must give the same answer as the area parsed from it.
    EXPECT_EQ(areaopen(c.line), c.open) << c.line;
  }
}

TEST_F(fileareacase, the_list_is_read_in_order_with_its_last_line_and_without_empty_ones) {
  EXPECT_TRUE(boardareas().empty()); // no list
  // The line nodir has no directory and is dropped. Ctrl-Z ends the list, so priv counts without a
  // line end and after is never read.
  b.write("bbs/filedirg.000", "files /f/files @rw\r\n\r\n\r\nnodir\r\npics /f/pics @--\npriv /f/priv @r\x1a" "after /x @rw\r\n");
  EXPECT_EQ(described(boardareas()), "files|/f/files|rw|open\npics|/f/pics|--\npriv|/f/priv|r|open\n");
}

TEST_F(fileareacase, a_line_is_cut_at_255_bytes_before_it_is_read) {
  std::string dir = "/" + std::string(300, 'd');
  b.write("bbs/filedirg.000", "long " + dir + " @rw\r\n");
  std::vector<filearea> areas = boardareas();
  ASSERT_EQ(areas.size(), 1u);
  // "long " takes 5 of the 255 bytes, which leaves 250 for the directory; the flags lie beyond the
  // cut.
  EXPECT_EQ(areas[0].dir, dir.substr(0, 250));
  EXPECT_EQ(areas[0].flags, "");
}

TEST_F(fileareacase, a_node_list_is_named_with_three_digits_and_its_first_line_is_the_hold) {
  struct { long long node; const char *name; } names[] = {{7, "filedirn.007"}, {42, "filedirn.042"}, {120, "filedirn.120"}};
  for (auto &n : names) EXPECT_EQ(nodearealistpath(n.node), b.path("bbs") + "/" + n.name);
  // Empty lines are skipped before the first line is chosen, but a first line without a directory
  // ends the search.
  struct { std::string text, hold; } cases[] = {
      {"\r\n3 /hold/u17 x\r\nfiles /f\r\n", "/hold/u17"},
      {"3 /hold/u17", "/hold/u17"},
      {"only\r\nfiles /f\r\n", ""}, // the first line names no directory
      {"", ""},
  };
  for (auto &c : cases) {
    b.write("bbs/filedirn.007", c.text);
    EXPECT_EQ(holddirof(nodearealistpath(7)), c.hold) << c.text;
  }
}

TEST_F(fileareacase, a_node_of_the_board_is_1_to_250_and_no_further_than_nodes_says) {
  // With nodes at 0 only the limit of 250 holds, and a setting of 300 does not raise it.
  struct { int32_t nodes; long long node; bool board; } cases[] = {
      {0, 1, true}, {0, 250, true}, {0, 251, false}, {0, 0, false}, {0, -3, false},
      {20, 20, true}, {20, 21, false}, {300, 250, true}, {300, 251, false},
  };
  for (auto &c : cases) {
    settings.nodes = c.nodes;
    EXPECT_EQ(isboardnode(c.node, settings.nodes, 0), c.board) << c.nodes << " " << c.node;
  }
}
