// A clean verdict stands only for the files the scanner says it read, end
// to end with the real kelvra, archivers and clamscan: a tree deeper than
// the scanner goes is held back, never passed.
#include "support/board.h"
#include "support/pipelineboard.h"
#include "support/rarfile.h"
#include "support/zipfile.h"

#include <gtest/gtest.h>

using testsupport::eicar;
using testsupport::pipelineboard;

namespace {
// 1010 directories: past the example's --max-dir-recursion=1000.
std::string deeppath(const std::string &name) {
  std::string p;
  for (int i = 0; i < 1010; ++i) p += "d/";
  return p + name;
}
} // namespace

TEST(scancoverage, a_tree_deeper_than_the_scanner_goes_is_held_back) {
  struct {
    const char *what, *name;
    std::function<std::string()> bytes;
    const char *verdict;
    std::string letter; // a line of the SysOp's letter, or empty
  } cases[] = {
      // ClamAV reads no RAR: the unpacked file is all it could see.
      {"EICAR in a RAR", "deep.rar", [] { return testsupport::storedrar({{deeppath("eicar.com"), eicar}}); }, "corrupt",
       "The virus scanner did not scan 1 of the 2 files it was given (its report counts 1)."},
      {"that RAR inside a ZIP", "deep.zip",
       [] { return testsupport::storedzip({{"deep.rar", testsupport::storedrar({{deeppath("eicar.com"), eicar}})}}); },
       "corrupt", "The virus scanner did not scan 1 of the 3 files it was given (its report counts 2)."},
      {"a clean file as deep", "clean.rar",
       [] { return testsupport::storedrar({{"readme.txt", "hello"}, {deeppath("more.txt"), "clean"}}); }, "corrupt",
       "The virus scanner did not scan 1 of the 3 files it was given (its report counts 2)."},
      // ClamAV opens the ZIP itself and finds it there.
      {"EICAR in a ZIP", "eicar.zip", [] { return testsupport::storedzip({{deeppath("eicar.com"), eicar}}); }, "virus", ""},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.b.write(std::string("upload/") + c.name, c.bytes());
    auto r = p.upload(c.name);
    EXPECT_EQ(p.sout()[1], c.verdict) << c.what << "\n" << r.out;
    std::string dir = std::string(c.verdict) == "virus" ? "virus/" : "unknown/";
    EXPECT_TRUE(p.b.exists(dir + c.name)) << c.what;
    if (!c.letter.empty()) {
      std::string letter = p.b.read("work/scorr-5");
      EXPECT_NE(letter.find("    " + c.letter + "\r\n"), std::string::npos) << c.what << "\n" << letter;
    }
    EXPECT_TRUE(p.b.tree("work/5").empty()) << c.what;
  }
}

// A scanner line without a count (here clamscan with --no-summary) is
// trusted as far as ClamAV goes by default: 14 directories.
TEST(scancoverage, without_a_count_a_tree_passes_only_as_deep_as_a_scanner_goes_by_default) {
  struct { int depth; const char *verdict; } cases[] = {{14, "Foo Bar"}, {15, "corrupt"}};
  for (auto &c : cases) {
    pipelineboard p;
    p.set("vcmdline", "--no-summary -i -r --max-dir-recursion=1000 -d " + p.b.path("eicar.hdb") + " \"%f\"");
    std::string path;
    for (int i = 0; i < c.depth; ++i) path += "d/";
    p.b.write("upload/tree.zip", testsupport::storedzip({{"readme.txt", "hello"}, {path + "more.txt", "clean"}}));
    auto r = p.upload("tree.zip");
    EXPECT_EQ(p.sout()[1], c.verdict) << c.depth << "\n" << r.out;
    if (std::string(c.verdict) == "corrupt") {
      EXPECT_NE(p.b.read("work/scorr-5").find("reports no count of the files it scanned, and 1 of the 3 files lie more than 14"),
                std::string::npos) << p.b.read("work/scorr-5");
    }
  }
}

// conv= packs only what the scanner read: a tree it did not cover is not
// converted, and the upload stays as it came.
TEST(scancoverage, a_tree_the_scanner_did_not_cover_is_not_converted) {
  pipelineboard p;
  std::string rar = testsupport::storedrar({{"readme.txt", "hello"}, {deeppath("eicar.com"), eicar}});
  p.b.write("upload/deep.rar", rar);
  auto r = p.upload("deep.rar", {"conv=zip"});
  EXPECT_EQ(p.sout()[1], "noarch") << r.out;
  EXPECT_NE(r.out.find("Conversion failed. The virus scanner did not scan 1 of the 3 files it was given (its report counts 2)."),
            std::string::npos) << r.out;
  EXPECT_TRUE(p.b.read("upload/deep.rar") == rar);
  EXPECT_FALSE(p.b.exists("upload/deep.zip"));
  EXPECT_TRUE(p.b.tree("work/5").empty());
}
