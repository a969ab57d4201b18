// What an archive's own description becomes before it reaches descript.ion.
#include "base/runstate.h"
#include "support/inprocess.h"
#include "upload/diz.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
// Writes description files into a scratch work directory and calls readdiz on it directly, without
// running the whole program. The first test compares the returned text, the second sets two
// candidate names against each other, and the third covers files that are refused, with the debug
// line where one is due. The cases share one directory, so the loops empty it before a case writes
// its file.
struct diz : testsupport::inprocess {
  std::string dir() const { return b.path("work"); }
};
} // namespace

TEST_F(diz, lines_become_one_line_of_text) {
  // Line ends and the blanks around them become one space, but blanks within a line are not
  // squeezed: in "here\x07 bell" the control byte turns into a space beside the one already there,
  // which gives two. \x1a ends the text, and bytes above 0x7f pass unchanged.
  struct { const char *file; std::string content, want; } cases[] = {
      {"FILE_ID.DIZ", "Best tool  \r\n  ever made\r\nv1.0\r\n", "Best tool ever made v1.0"},
      {"file_id.diz", "one\nline\n\n\ntwo", "one line two"},
      {"FILE_ID.DIZ", "other.zip fake\r\nthird.zip x\r", "other.zip fake third.zip x"},
      {"FILE_ID.DIZ", "tab\there\x07 bell\x1b[1m\r\n", "tab here  bell [1m"},
      {"FILE_ID.DIZ", "before\x1a after the end", "before"},
      {"FILE_ID.DIZ", "\x82t\xe9 caf\x82 \xb0\xb1\xb2\r\n", "\x82t\xe9 caf\x82 \xb0\xb1\xb2"}, // code page bytes stay
      {"Desc.Sdi", "only sdi", "only sdi"},
      {"FILE_ID.DIZ", "   \r\n\r\n", ""},
      {"FILE_ID.DIZ", "", ""},
  };
  for (auto &c : cases) {
    // A FILE_ID.DIZ left from an earlier case would win over Desc.Sdi and hide what that case
    // tests.
    std::filesystem::remove_all(dir());
    b.write(std::string("work/") + c.file, c.content);
    std::string got = readdiz(dir());
    EXPECT_EQ(got, c.want) << c.content;
    // A line break getting through would let an archive start a line of its own in descript.ion,
    // in another file's name.
    EXPECT_EQ(got.find_first_of("\r\n\x1a"), std::string::npos);
  }
}

TEST_F(diz, file_id_diz_wins_over_desc_sdi) {
  b.write("work/DESC.SDI", "from sdi");
  b.write("work/File_Id.Diz", "from diz");
  EXPECT_EQ(readdiz(dir()), "from diz");
}

TEST_F(diz, large_binary_hidden_or_linked_descriptions_are_not_taken) {
  // The "** dbg:" lines compared below are what verbose adds.
  runstate.verbose = true;
  struct { const char *what; std::function<void()> make; std::string out; } cases[] = {
      {"over 10 KiB", [&] { b.write("work/FILE_ID.DIZ", std::string(10 * 1024 + 1, 'a')); },
       "** dbg: FILE_ID.DIZ is larger than 10 KiB, not taken.\n"},
      {"binary", [&] { b.write("work/FILE_ID.DIZ", std::string("MZ\x90\0\x03\0\0\0", 8) + "text"); },
       "** dbg: FILE_ID.DIZ is not text, not taken.\n"},
      {"in a subdirectory", [&] { b.write("work/sub/FILE_ID.DIZ", "deep"); }, ""},
      {"a link out of the tree", [&] {
         b.write("secret.txt", "secret");
         // The directory was just removed, and create_symlink does not make parent directories.
         b.mkdir("work");
         std::filesystem::create_symlink(b.path("secret.txt"), b.path("work/FILE_ID.DIZ"));
       }, ""},
      {"a directory of that name", [&] { b.mkdir("work/FILE_ID.DIZ"); }, ""},
  };
  for (auto &c : cases) {
    std::filesystem::remove_all(dir());
    c.make();
    std::string got;
    EXPECT_EQ(output_of([&] { got = readdiz(dir()); }), c.out) << c.what;
    EXPECT_EQ(got, "") << c.what;
  }
  std::filesystem::remove_all(dir());
  b.write("work/FILE_ID.DIZ", std::string(10 * 1024, 'a'));
  // 10240 bytes are still accepted, while the 10241 of the first case above are not.
  EXPECT_EQ(readdiz(dir()).size(), 767u); // at the limit: taken, cut to a description's width
}
