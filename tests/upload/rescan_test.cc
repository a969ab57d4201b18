// The re-scan end to end, with the real kelvra, clamscan and clamd: files
// that passed with one database and are known to the next are held back,
// once, and only those of the last rescandays days are looked at.
#include "support/board.h"
#include "support/clamd.h"
#include "support/pipelineboard.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using testsupport::pipelineboard;

namespace {
// A marker no signature of the first database knows; the second knows it
// anywhere in a file.
const std::string marker = "KELVRA-RESCAN-TEST-MARKER-0123456789";

std::string hex(const std::string &s) {
  static const char *d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string examplevcmdline() {
  std::ifstream f(std::string(KELVRA_SOURCE_DIR) + "/examples/board.sconf");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("vcmdline=", 0) == 0) return line.substr(9);
  return {};
}

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

struct rescanboard {
  pipelineboard p;
  std::unique_ptr<testsupport::clamdserver> clamd;

  explicit rescanboard(bool withclamd) {
    p.b.mkdir("files/games");
    p.b.write("bbs/filedirg.000", "GAMES " + p.b.path("files/games") + " @rw\r\nTEXT " + p.b.path("files/text") +
                                      " @r-\r\n");
    p.b.write("db/eicar.hdb", testsupport::eicar_hdb);
    p.set("rescandays", "30");
    p.set("verdictlog", p.b.path("verdicts.log"));
    if (!withclamd) {
      // The example's clamscan line, its database the directory db.
      std::string line = examplevcmdline();
      testsupport::replace_all(line, " \"%f\"", " -d " + p.b.path("db") + " \"%f\"");
      p.set("vcmdline", line);
      return;
    }
    p.b.mkdir("clamd");
    startclamd();
    p.set("vprg", "/usr/bin/clamdscan");
    p.set("vcmdline", "--config-file=" + clamd->conf() + " --fdpass --no-summary -i \"%f\"");
  }
  void startclamd() {
    clamd.reset();
    clamd = std::make_unique<testsupport::clamdserver>(p.b.path("clamd"), p.b.path("db"));
  }
  // The next database knows the marker; clamd is started anew on it.
  void update() {
    p.b.write("db/later.ndb", "Kelvra-Rescan-Test:0:*:" + hex(marker) + "\n");
    if (clamd) startclamd();
  }
  testsupport::runresult rescan() { return p.kelvra({"0", "-", "rescan"}); }
  // The entry of the file, as the index has it, made older by days.
  void age(const std::string &name, int days) {
    p.sh("sqlite3 " + p.b.path("bbs/kelvra-dupes.db") + " \"UPDATE files SET firstseen=firstseen-" +
         std::to_string(days * 86400) + " WHERE name='" + name + "'\"");
  }
};

void endtoend(bool withclamd) {
  rescanboard r(withclamd);
  pipelineboard &p = r.p;
  if (withclamd) {
    ASSERT_TRUE(r.clamd->ready()) << r.clamd->log();
  }
  // An upload that passes with the first database, and another of the same
  // uploader; files that lie in the areas.
  p.make_zip("upload/GAME.ZIP", {{"game.exe", "the game " + marker}});
  p.make_zip("upload/CLEAN.ZIP", {{"readme.txt", "nothing to see"}});
  p.b.write("upload/descript.ion", "GAME.ZIP The best game\r\nCLEAN.ZIP Clean\r\n");
  for (const char *name : {"GAME.ZIP", "CLEAN.ZIP"}) {
    auto u = p.upload(name);
    ASSERT_EQ(p.sout()[1], "Foo Bar") << u.out;
  }
  p.b.write("files/games/NEW.TXT", "fresh " + marker);
  p.b.write("files/games/OLD.TXT", "old " + marker);
  p.b.write("files/text/NOTE.TXT", "a note");
  p.b.write("files/games/descript.ion", "NEW.TXT New\r\nOLD.TXT Old\r\n");

  // The first look: every file of the window, all clean.
  auto first = r.rescan();
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_TRUE(has(first.out, "rescan: 5 files of the last 30 days")) << first.out;
  EXPECT_TRUE(has(first.out, "rescan: 5 clean, 0 infected, 0 not looked at. done.")) << first.out;
  r.age("OLD.TXT", 31);

  // Unchanged signatures scan nothing; a file changed since it was indexed
  // is hashed and looked at again.
  auto same = r.rescan();
  EXPECT_TRUE(has(same.out, "rescan: 0 files of the last 30 days")) << same.out;
  p.b.write("files/text/NOTE.TXT", "a longer note");
  auto changed = r.rescan();
  EXPECT_TRUE(has(changed.out, "1 hashed")) << changed.out;
  EXPECT_TRUE(has(changed.out, "rescan: 1 files of the last 30 days")) << changed.out;
  EXPECT_TRUE(has(changed.out, "rescan: 1 clean, 0 infected")) << changed.out;

  // The next database knows the marker: the upload and the new file are
  // held back, the file older than rescandays is not looked at.
  r.update();
  auto after = r.rescan();
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_TRUE(has(after.out, "rescan: 4 files of the last 30 days")) << after.out;
  EXPECT_TRUE(has(after.out, "rescan: 2 clean, 2 infected, 0 not looked at. done.")) << after.out;
  EXPECT_TRUE(p.b.exists("virus/GAME.ZIP"));
  EXPECT_TRUE(p.b.exists("virus/NEW.TXT"));
  EXPECT_FALSE(p.b.exists("upload/GAME.ZIP"));
  EXPECT_FALSE(p.b.exists("files/games/NEW.TXT"));
  EXPECT_TRUE(p.b.exists("files/games/OLD.TXT"));
  EXPECT_TRUE(p.b.exists("upload/CLEAN.ZIP"));
  // Their lines went with them.
  EXPECT_EQ(p.b.read("upload/descript.ion"), "clean.zip Clean\r\n");
  EXPECT_EQ(p.b.read("files/games/descript.ion"), "old.txt Old\r\n");
  EXPECT_TRUE(has(p.b.read("virus/descript.ion"), "GAME.ZIP The best game")) << p.b.read("virus/descript.ion");
  // The verdict log, and one letter to the SysOp alone.
  std::string log = p.b.read("verdicts.log");
  EXPECT_TRUE(has(log, "\trescan\tFoo Bar\tGAME.ZIP\t")) << log;
  EXPECT_TRUE(has(log, "\tunknown\tvirus\t" + p.b.path("virus/GAME.ZIP") + "\t")) << log;
  EXPECT_TRUE(has(log, "\trescan\tunknown uploader\tNEW.TXT\t")) << log;
  std::vector<std::string> posted = p.posted();
  ASSERT_EQ(posted.size(), 1u) << testsupport::crlf(posted);
  EXPECT_TRUE(has(posted[0], "|SysOp|")) << posted[0];
  std::string letter = testsupport::readfile(posted[0].substr(posted[0].rfind('|') + 1));
  for (const std::string &line : std::vector<std::string>{
           "upload/GAME.ZIP: Kelvra-Rescan-Test", "GAMES/NEW.TXT: Kelvra-Rescan-Test", "uploaded by Foo Bar",
           "Foo Bar's other files still on the board", p.b.path("upload/CLEAN.ZIP"), "first seen by the index"})
    EXPECT_TRUE(has(letter, line)) << line << "\n" << letter;
  // Once: the same signatures find nothing more to look at.
  auto again = r.rescan();
  EXPECT_TRUE(has(again.out, "rescan: 0 files of the last 30 days")) << again.out;
  EXPECT_EQ(p.posted().size(), 1u);
}
} // namespace

TEST(rescan, with_clamscan_a_file_passed_before_and_known_to_the_next_database_is_held_back) { endtoend(false); }

TEST(rescan, with_clamd_a_file_passed_before_and_known_to_the_next_database_is_held_back) {
  if (!testsupport::haveclamd()) GTEST_SKIP() << "clamd is not installed (clamav-daemon)";
  endtoend(true);
}

TEST(rescan, an_index_of_the_older_schema_gets_its_columns_and_keeps_its_entries) {
  rescanboard r(false);
  pipelineboard &p = r.p;
  p.make_zip("files/games/A.ZIP", {{"a.txt", "a"}});
  std::string db = p.b.path("bbs/kelvra-dupes.db");
  // The schema before the re-scan, with one entry of a file of the board.
  p.sh("sqlite3 " + db +
       " \"CREATE TABLE dirs(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, area TEXT NOT NULL);"
       "CREATE TABLE files(dir INTEGER NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL,"
       " hash BLOB NOT NULL, rxsize INTEGER, rxhash BLOB, PRIMARY KEY(dir, name)) WITHOUT ROWID;"
       "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT); INSERT INTO meta VALUES('complete','1');"
       "PRAGMA journal_mode=WAL;\"");
  p.set("dupecheck", "content");
  auto walk = p.kelvra({"0", "-", "dupeindex"});
  ASSERT_TRUE(has(walk.out, "1 files, 1 hashed")) << walk.out;
  auto first = r.rescan();
  EXPECT_TRUE(has(first.out, "rescan: 1 files of the last 30 days")) << first.out;
  EXPECT_TRUE(has(first.out, "rescan: 1 clean")) << first.out;
  EXPECT_EQ(p.sh("sqlite3 " + db + " \"SELECT value FROM meta WHERE key='version'\""), "2\n");
  // The duplicate check still finds the file.
  p.b.write("upload/COPY.ZIP", p.b.read("files/games/A.ZIP"));
  auto dupe = p.upload("COPY.ZIP");
  EXPECT_EQ(p.sout()[1], "dupe") << dupe.out;
}

TEST(rescan, a_scanner_that_does_not_judge_leaves_every_file_for_the_next_time) {
  rescanboard r(false);
  pipelineboard &p = r.p;
  p.b.write("files/games/A.TXT", "a");
  p.b.write("files/games/B.TXT", "b");
  auto first = r.rescan();
  ASSERT_TRUE(has(first.out, "rescan: 2 clean")) << first.out;
  // Unreadable to the scanner: no line says it is clean, so it is not.
  r.update();
  p.b.write("db/broken.ndb", "not a signature line\n");
  auto broken = r.rescan();
  EXPECT_EQ(broken.status, 1) << broken.out;
  EXPECT_TRUE(has(broken.out, "0 clean, 0 infected, 2 not looked at")) << broken.out;
  std::remove(p.b.path("db/broken.ndb").c_str());
  auto fixed = r.rescan();
  EXPECT_TRUE(has(fixed.out, "rescan: 2 clean")) << fixed.out;
}

TEST(rescan, off_without_rescandays_and_refused_for_another_scanner) {
  struct {
    const char *key, *value, *says;
  } cases[] = {{"rescandays", "0", "the re-scan is off"},
               {"vprg", "/bin/true", "works with clamscan or clamdscan only"}};
  for (auto &c : cases) {
    rescanboard r(false);
    r.p.set(c.key, c.value);
    auto out = r.rescan();
    EXPECT_EQ(out.status, 1) << c.key;
    EXPECT_TRUE(has(out.out, c.says)) << out.out;
  }
}

TEST(rescan, with_clamd_many_files_are_given_in_lists_at_once_and_each_judged) {
  if (!testsupport::haveclamd()) GTEST_SKIP() << "clamd is not installed (clamav-daemon)";
  rescanboard r(true);
  ASSERT_TRUE(r.clamd->ready()) << r.clamd->log();
  for (int i = 0; i < 1200; ++i) r.p.b.write("files/games/F" + std::to_string(i) + ".TXT", "file " + std::to_string(i));
  r.p.b.write("files/games/F777.TXT", "file " + marker);
  r.update();
  auto out = r.rescan();
  EXPECT_EQ(out.status, 0) << out.out;
  EXPECT_TRUE(has(out.out, "rescan: 1199 clean, 1 infected, 0 not looked at. done.")) << out.out;
  EXPECT_TRUE(r.p.b.exists("virus/F777.TXT"));
}
