// Archives the archiver could not unpack, or test, end to end: the real
// kelvra, unzip and clamscan on a temporary board. What was not unpacked
// was not scanned, so such an upload is never passed.
#include "support/board.h"
#include "support/pipelineboard.h"

#include <gtest/gtest.h>

using testsupport::pipelineboard;

namespace {
// A ZIP of two files that unzip asks a password for.
void lockedzip(pipelineboard &p, const std::string &rel) {
  p.b.write("src/secret.txt", "secret\r\n");
  p.b.write("src/other.txt", "other\r\n");
  p.sh("cd src && zip -q -P SECRET ../" + rel + " secret.txt other.txt && cd .. && rm -rf src");
  ASSERT_TRUE(p.b.exists(rel));
}

void wholezip(pipelineboard &p, const std::string &rel) { p.make_zip(rel, {{"x.txt", "x"}}); }

// A ZIP cut off before its central directory.
void cutzip(pipelineboard &p, const std::string &rel) {
  p.make_zip(rel, {{"a.txt", std::string(5000, 'a')}, {"b.txt", std::string(5000, 'b')}});
  std::string bytes = p.b.read(rel);
  p.b.write(rel, bytes.substr(0, bytes.size() / 2));
}
} // namespace

// With checkfile off the unpack's own exit code is judged, whatever a
// test would say: any code but 0 holds the upload back; a warning (1)
// only where a file the archive lists was not written (unzip gives it for
// entries it skipped, and for names it had to change).
TEST(unpackfail, an_archive_that_cannot_be_unpacked_is_held_back) {
  struct {
    const char *what;
    void (*make)(pipelineboard &, const std::string &);
    const char *unpack, *test; // stand-ins for the first definition, or null
    const char *reason;        // null: it passes
  } cases[] = {
      {"password-protected", lockedzip, nullptr, nullptr, "Unpacking it: the archiver exited with code 5."},
      {"cut short", cutzip, nullptr, nullptr, "Unpacking it: the archiver exited with code 9."},
      {"no test to tell", lockedzip, nullptr, "-", "Unpacking it: the archiver exited with code 5."},
      {"a warning, a file not written", wholezip, "unzip -o -q %f; rm x.txt; exit 1", nullptr,
       "Unpacking it: the archiver exited with code 1."},
      {"a warning, every file written", wholezip, "unzip -o -q %f; exit 1", nullptr, nullptr},
      {"whole, no test", wholezip, nullptr, "-", nullptr},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.set("checkfile", "no");
    if (c.unpack) p.set_item("[unpack-all]", 1, c.unpack);
    if (c.test) p.set_item("[arch-test]", 1, c.test);
    c.make(p, "upload/game.zip");
    std::string before = p.b.read("upload/game.zip");
    auto r = p.upload("game.zip");
    EXPECT_EQ(p.srun(), "-") << c.what;
    EXPECT_TRUE(p.b.tree("work/5").empty()) << c.what;
    if (!c.reason) {
      EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "game.zip", ""})) << c.what << r.out;
      continue;
    }
    EXPECT_NE(r.out.find("Held back as corrupt. " + std::string(c.reason) + "\n"), std::string::npos) << c.what << r.out;
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "corrupt", "", ""})) << c.what;
    EXPECT_EQ(p.messages(), (std::vector<std::string>{"Extracting file..", "Archive is corrupted.."})) << c.what;
    EXPECT_FALSE(p.b.exists("upload/game.zip")) << c.what;
    EXPECT_EQ(p.b.read("unknown/game.zip"), before) << c.what; // nothing added to it
    EXPECT_NE(p.b.read("work/scorr-5").find("\r\n    " + std::string(c.reason) + "\r\n"), std::string::npos)
        << c.what << p.b.read("work/scorr-5");
  }
}

// An archive that unpacked to nothing is never packed into another.
TEST(unpackfail, an_archive_that_cannot_be_unpacked_is_not_converted) {
  pipelineboard p;
  lockedzip(p, "upload/game.zip");
  auto r = p.upload("game.zip", {"conv=7z"});
  EXPECT_NE(r.out.find("Conversion failed. Unpacking it: the archiver exited with code 5.\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(p.sout()[1], "noarch");
  EXPECT_EQ(p.sh("ls upload"), "game.zip\n");
}

// The SysOp learns why a test said no where that is more than a failed
// test: it crashed, or it never ran.
TEST(unpackfail, a_test_that_crashed_or_could_not_start_says_why) {
  struct { const char *test, *line, *reason; } cases[] = {
      {"exit 3;", "Archive corrupted.", nullptr},
      {"kill -SEGV $$", "Archive corrupted. Its test: the archiver was ended by signal 11.",
       "Its test: the archiver was ended by signal 11."},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.set_item("[arch-test]", 1, c.test);
    p.make_zip("upload/a.zip", {{"x.txt", "x"}});
    auto r = p.upload("a.zip");
    EXPECT_NE(r.out.find(std::string(c.line) + "\n"), std::string::npos) << c.test << r.out;
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "corrupt", "", ""})) << c.test;
    EXPECT_EQ(p.messages(), (std::vector<std::string>{"Checking file integrity..", "Archive is corrupted.."}));
    EXPECT_TRUE(p.b.exists("unknown/a.zip")) << c.test;
    std::string letter = p.b.read("work/scorr-5");
    if (c.reason) {
      EXPECT_NE(letter.find("\r\n    " + std::string(c.reason) + "\r\n"), std::string::npos) << letter;
    } else {
      EXPECT_EQ(letter.find("Its test"), std::string::npos) << letter;
    }
  }
}

// Archives that list their directories as entries of their own (7z marks
// them by their attributes, ZIP by a folder flag) pass: a directory is no
// file the unpack failed to write.
TEST(unpackfail, archives_listing_their_directories_pass) {
  for (std::string tool : {"zip -q -r game.zip .", "7z a -bso0 -bsp0 game.7z ."}) {
    pipelineboard p;
    p.b.write("src/docs/more.txt", "more\r\n");
    p.b.write("src/readme.txt", "readme\r\n");
    std::string name = tool.substr(tool.find("game."), tool.find(" .") - tool.find("game."));
    p.sh("cd src && " + tool + " >/dev/null && mv " + name + " ../upload/");
    auto r = p.upload(name);
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", name, ""})) << tool << r.out;
  }
}
