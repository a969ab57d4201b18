#include "base/runstate.h"
#include "config/settings.h"
#include "platform/dirs.h"
#include "support/inprocess.h"
#include "upload/filelist.h"
#include "upload/upload.h"

#include <gtest/gtest.h>

namespace {
struct filelist : testsupport::inprocess {};
} // namespace

TEST_F(filelist, the_list_ends_at_its_first_empty_line) {
  struct { std::string content; std::vector<std::string> entries; } cases[] = {
      {"a.zip\r\nb.zip\r\n\r\nd.zip\r\n", {"a.zip", "b.zip"}},
      {"a.zip\nb.zip\nc.zip", {"a.zip", "b.zip", "c.zip"}}, // LF lines, no last line end
      {"/up/a b.zip\r\n\x1a" "after.zip\r\n", {"/up/a b.zip"}},
      {"\r\na.zip\r\n", {}},
      {"", {}},
  };
  for (auto &c : cases) {
    b.write("list.txt", c.content);
    std::string list = b.path("list.txt");
    EXPECT_EQ(listlength(list), static_cast<int32_t>(c.entries.size())) << c.content;
    for (size_t i = 0; i < c.entries.size(); ++i)
      EXPECT_EQ(listentry(list, static_cast<int>(i) + 1), c.entries[i]) << c.content;
    // Past the end, and before the start, an entry reads as empty.
    EXPECT_EQ(listentry(list, static_cast<int>(c.entries.size()) + 1), "") << c.content;
    EXPECT_EQ(listentry(list, static_cast<int>(c.entries.size()) + 2), "") << c.content;
    EXPECT_EQ(listentry(list, 0), "") << c.content;
  }
}

TEST_F(filelist, a_missing_list_ends_the_run) {
  std::string list = b.path("none.txt");
  EXPECT_EQ(quitoutput([&] { listlength(list); }), list + ": no such file.\n");
  runstate.verbose = true;
  const std::string bye = "** dbg: quitting.. have a nice day..\n";
  EXPECT_EQ(quitoutput([&] { listlength(list); }),
            list + ": no such file.\n** dbg: trouble with listlength.\n" + bye);
  EXPECT_EQ(quitoutput([&] { listentry(list, 1); }),
            list + ": no such file.\n** dbg: trouble with listentry.\n" + bye);
}

// The archivers and scanner run in directories of their own: a relative
// entry is made absolute against the directory the run started in. An
// entry names a file of the board: one elsewhere is refused.
TEST_F(filelist, an_entry_becomes_the_current_file_made_absolute) {
  platform::set_current_dir(b.root());
  std::string root = platform::current_dir();
  settings.s_updir = root;
  settings.bbsdir = b.path("bbs");
  b.mkdir("sub");
  struct { std::string entry, path, name; bool inside; } cases[] = {
      {"sub/Mixed.ZIP", root + "/sub/Mixed.ZIP", "Mixed.ZIP", true},
      {"/up/dir/x.zip", "/up/dir/x.zip", "x.zip", false},
      {"plain.arj", root + "/plain.arj", "plain.arj", true},
      {"sub/../y.lzh", root + "/y.lzh", "y.lzh", true},
      {"../y.lzh", platform::real_path(root + "/..") + "/y.lzh", "y.lzh", false},
  };
  for (auto &c : cases) {
    uploadfile f = setfile(c.entry);
    EXPECT_EQ(f.path, c.path);
    EXPECT_EQ(f.matchpath, c.entry); // move rules see it as written
    EXPECT_EQ(f.name, c.name) << c.entry;
    EXPECT_EQ(f.refused, c.inside ? "" : c.entry + ": refused: it lies outside the board's directories.") << c.entry;
  }
  EXPECT_EQ(setfile("").path, "");
  EXPECT_EQ(setfile("up/DESCRIPT.ION").refused, "DESCRIPT.ION: refused: that is the name of the board's description file.");
}
