// A conversion is judged by the tree its archive unpacks to.
#include "upload/treecompare.h"
#include "support/board.h"

#include <gtest/gtest.h>

namespace {
// Builds small directory trees on a temporary board, lists each with treemanifest and compares the
// lists with treedifferences. The scanned tree is listed once and serves as the reference for
// every case; an empty expectation means the trees match.
struct treecase {
  const char *what;
  std::vector<std::pair<std::string, std::string>> packed; // path, bytes; "/" ends a directory
  std::vector<std::string> expect;
};

void maketree(testsupport::tempboard &b, const std::string &top, const std::vector<std::pair<std::string, std::string>> &files) {
  b.mkdir(top);
  for (const auto &[path, bytes] : files) {
    // The slash is cut off before the directory is made, so "empty/" becomes "empty". Paths must
    // not be empty, since the last character is read.
    if (path.back() == '/') b.mkdir(top + "/" + path.substr(0, path.size() - 1));
    else b.write(top + "/" + path, bytes);
  }
}
} // namespace

TEST(treecompare, names_what_the_packer_dropped_renamed_or_changed) {
  // Directories count as entries too, so the manifest must hold six. One name has a byte that is
  // not valid UTF-8.
  const std::vector<std::pair<std::string, std::string>> scanned = {
      {".profile", "dot"}, {"UPPER.TXT", "up"}, {"caf\x82.txt", "cafe"}, {"empty/", ""}, {"sub/", ""}, {"sub/a.bin", "12345"}};
  // A renamed file gives two lines, the old name missing and the new one not scanned.
  const treecase cases[] = {
      {"the same tree", scanned, {}},
      {"a dot file left out by a glob",
       {{"UPPER.TXT", "up"}, {"caf\x82.txt", "cafe"}, {"empty/", ""}, {"sub/", ""}, {"sub/a.bin", "12345"}},
       {"missing: .profile (3 bytes)"}},
      {"a name turned to lower case",
       {{".profile", "dot"}, {"upper.txt", "up"}, {"caf\x82.txt", "cafe"}, {"empty/", ""}, {"sub/", ""}, {"sub/a.bin", "12345"}},
       {"missing: UPPER.TXT (2 bytes)", "not scanned: upper.txt (2 bytes)"}},
      {"an empty directory not carried",
       {{".profile", "dot"}, {"UPPER.TXT", "up"}, {"caf\x82.txt", "cafe"}, {"sub/", ""}, {"sub/a.bin", "12345"}},
       {"missing: empty (a directory)"}},
      {"bytes changed, size kept",
       {{".profile", "dot"}, {"UPPER.TXT", "up"}, {"caf\x82.txt", "cafe"}, {"empty/", ""}, {"sub/", ""}, {"sub/a.bin", "12346"}},
       {"changed: sub/a.bin (5 bytes)"}},
  };
  testsupport::tempboard b;
  maketree(b, "scanned", scanned);
  std::vector<treeentry> before = treemanifest(b.path("scanned"));
  ASSERT_EQ(before.size(), scanned.size());
  int n = 0;
  for (const treecase &c : cases) {
    // Each case gets its own directory, packed0 onwards, so no files are left over from the case
    // before.
    std::string top = "packed" + std::to_string(n++);
    maketree(b, top, c.packed);
    EXPECT_EQ(treedifferences(before, treemanifest(b.path(top))), c.expect) << c.what;
  }
}
