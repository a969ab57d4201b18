/*
 * Checks how a file's type is found from the bytes at a given offset, and how text is told from
 * binary. usedefs puts a list of signatures into the shared settings, and the result is the
 * matching entry's number, counted from 1. One more than the number of entries means that none
 * matched, so an unmatched file gives 4 with three definitions and 5 with four.
 * archtype_ifreadable adds 0 for a path that cannot be read.
 */
#include "base/runstate.h"
#include "config/settings.h"
#include "platform/process.h"
#include "run/crash.h"
#include "support/inprocess.h"
#include "upload/archtype.h"

#include <gtest/gtest.h>
#include <sys/stat.h>


namespace {
// The length comes from the string object, so bytes holding a NUL must be passed with an explicit
// size.
archdef sig(int ofs, const std::string &bytes, const std::string &ext = "x") {
  archdef d;
  d.ext = ext;
  d.sigofs = ofs;
  d.siglen = static_cast<int>(bytes.size());
  d.sigbytes = bytes;
  return d;
}

// Replaces list and count together, so one test can try several lists in turn.
void usedefs(const std::vector<archdef> &defs) {
  settings.archdefs = defs;
  settings.narch = static_cast<int>(defs.size());
}

struct archtypecase : testsupport::inprocess {
  std::string file(const std::string &name, const std::string &content) {
    b.write(name, content);
    return b.path(name);
  }
};

const std::string zipsig("PK\x03\x04", 4), sevenzsig("7z\xBC\xAF\x27\x1C", 6), arjsig("\x60\xEA", 2);
} // namespace

TEST_F(archtypecase, real_archives_are_told_by_their_signatures) {
  b.write("src/a.txt", "some text\n");
  std::string src = b.path("src");
  ASSERT_EQ(platform::run_program({"sh", "-c", "cd " + src + " && zip -q ../a.zip a.txt && "
                                   "7z a -bso0 -bsp0 ../a.7z a.txt && arj a -y ../a.arj a.txt >/dev/null"}), 0);
  // LHA is at offset 2: "-lh5-" after the header's size and checksum.
  std::string lzh = file("a.lzh", std::string("\x1B\x4C-lh5-", 7) + std::string(40, 'z'));
  usedefs({sig(0, zipsig, "zip"), sig(0, sevenzsig, "7z"), sig(0, arjsig, "arj"), sig(2, "-lh5-", "lzh")});
  EXPECT_EQ(archtype(b.path("a.zip")), 1);
  EXPECT_EQ(archtype(b.path("a.7z")), 2);
  EXPECT_EQ(archtype(b.path("a.arj")), 3);
  EXPECT_EQ(archtype(lzh), 4);
  // The extension plays no part.
  EXPECT_EQ(archtype(b.path("src/a.txt")), 5);
}

TEST_F(archtypecase, the_first_listed_definition_wins) {
  std::string zip = file("a.zip", zipsig + std::string(30, '\0'));
  // Both signatures match this file in either order; the longer one gets no preference.
  usedefs({sig(0, "PK"), sig(0, zipsig)});
  EXPECT_EQ(archtype(zip), 1);
  usedefs({sig(0, zipsig), sig(0, "PK")});
  EXPECT_EQ(archtype(zip), 1);
  usedefs({sig(0, "QQ"), sig(0, zipsig), sig(0, "PK")});
  EXPECT_EQ(archtype(zip), 2);
}

TEST_F(archtypecase, files_shorter_than_a_signature_do_not_match) {
  usedefs({sig(0, zipsig), sig(4, "Z"), sig(0, "PK")});
  // With three definitions, 4 stands for no match. "QQQQZ" matches the one at offset 4, since 4 +
  // 1 is just its length.
  struct { std::string content; int type; } cases[] = {
      {"PK\x03", 3},         // 3 bytes against 4 at 0: later ones still tried
      {"PK\x03\x04", 1},     // exactly long enough
      {"PK\x03\x04Z", 1},
      {"QQQQZ", 2},          // the signature ends at the file's last byte
      {"QQQQ", 4},           // offset at the file's end
      {"Q", 4},
  };
  for (auto &c : cases) EXPECT_EQ(archtype(file("f", c.content)), c.type) << c.content;
}

TEST_F(archtypecase, a_signature_at_a_large_offset) {
  std::string tar(512, '\0');
  tar.replace(257, 5, "ustar");
  // The signature needs 255 + 7 = 262 bytes. The second file is cut to 261, one too few, and comes
  // out as 3, no match.
  usedefs({sig(0, zipsig), sig(255, std::string("\0\0ustar", 7))});
  EXPECT_EQ(archtype(file("a.tar", tar)), 2);
  EXPECT_EQ(archtype(file("b.tar", tar.substr(0, 261))), 3);
}

TEST_F(archtypecase, without_definitions_every_file_is_unknown) {
  usedefs({});
  // An empty list leaves 0 + 1 = 1 as the answer for no match, even with real ZIP bytes.
  EXPECT_EQ(archtype(file("a.zip", zipsig)), 1);
}

TEST_F(archtypecase, a_definition_without_signature_bytes_matches_nothing) {
  archdef none = sig(0, "");
  archdef lenonly = sig(0, "");
  lenonly.siglen = 2; // decoded length without its bytes: not trusted
  usedefs({none, lenonly, sig(0, zipsig)});
  EXPECT_EQ(archtype(file("empty", "")), 4);
  EXPECT_EQ(archtype(file("a.zip", zipsig)), 3);
  EXPECT_EQ(archtype(file("t", "plain text")), 4);
}

TEST_F(archtypecase, a_missing_file_ends_in_the_crash_handler) {
  usedefs({sig(0, zipsig)});
  crashoutput([this] { archtype(b.path("up/none.zip")); });
}

TEST_F(archtypecase, isasciifile_looks_only_at_the_top_bit) {
  std::string all7bit;
  for (int c = 0; c < 128; ++c) all7bit += static_cast<char>(c);
  std::string text5000(5000, 'a');
  std::string late = text5000;
  late[4990] = '\x80';
  // The high byte sits at offset 2047 here and at 2048 in the next string, the two sides of a
  // 2048-byte boundary, so a reader working in blocks must not miss either edge.
  std::string firstblock = std::string(2047, 'a') + '\xFF' + std::string(952, 'b');
  std::string secondblock = std::string(2048, 'a') + '\xC4';
  struct { std::string name, content; bool ascii; } cases[] = {
      {"empty", "", true},
      {"all7bit", all7bit, true},
      {"text5000", text5000, true},
      {"late", late, false},
      {"firstblock", firstblock, false},
      {"secondblock", secondblock, false},
      {"onebyte", "\x80", false},
  };
  for (auto &c : cases) EXPECT_EQ(isasciifile(file(c.name, c.content)), c.ascii) << c.name;
}

TEST_F(archtypecase, isasciifile_says_so_when_verbose) {
  std::string f = file("t", "text");
  testing::internal::CaptureStdout();
  isasciifile(f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  runstate.verbose = true;
  testing::internal::CaptureStdout();
  isasciifile(f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "** dbg: isasciifile\n");
}

// Entries of an unpacked tree: whatever does not open or read is left to
// the scanner, and nothing waits on a FIFO an archive brought along.
TEST_F(archtypecase, archtype_ifreadable_gives_0_for_what_does_not_read) {
  // With two definitions, 3 means read but unmatched, and 0 not read. The FIFO has no writer, so a
  // plain blocking open for reading would hang the test; it has to come out as 3.
  usedefs({sig(0, zipsig), sig(0, arjsig)});
  std::string fifo = b.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  b.mkdir("dir");
  struct { std::string path; int type; } cases[] = {
      {file("a.zip", zipsig + "rest"), 1},
      {file("a.arj", arjsig), 2},
      {file("short", "P"), 3},
      {file("empty", ""), 3},
      {b.path("missing"), 0},
      {b.path("dir"), 0},
      {fifo, 3},
  };
  for (auto &c : cases) EXPECT_EQ(archtype_ifreadable(c.path), c.type) << c.path;
}
