// The decisions of the upload check's stages, called directly: each
// returns what it decided, and nothing ends the process.
#include "config/settings.h"
#include "config/sinfile.h"
#include "support/inprocess.h"
#include "platform/process.h"
#include "support/uploadat.h"
#include "upload/stages.h"

#include <gtest/gtest.h>

namespace {
// Hands the stage functions scan results, exit codes and file contents made up by each test, and
// checks the verdict that comes back, so every outcome can be reached without a real scanner or
// archiver. The settings name a directory for infected files and one for held-back files, and the
// verdicts must point to the right one. An empty word in a verdict means the stage decided
// nothing. Two helpers hold the checks shared by several tests: one for a file held back as
// corrupt, one for a file left for later.
struct stages : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.verrorlevel = 1;
    settings.unknowndir = b.path("unknown");
    settings.found_dir = b.path("virus");
    settings.found_user = "SysOp";
  }
  uploadfile file(const std::string &rel, const std::string &content) { return testsupport::uploadat(b, rel, content); }
};

// Both lines have the scanner's "path: name FOUND" shape. The first counts as an infection, the
// second only says a limit was passed, so a scan that reports nothing else ends in corrupt, not
// virus.
const std::string eicarline = "/work/5/eicar.com: Eicar-Test-Signature FOUND";
const std::string limitsline = "/work/5/big.iso: Heuristics.Limits.Exceeded.MaxFileSize FOUND";

// The line is not checked here because its opening differs between the scan and the archive test;
// each caller compares it itself.
void held_back_as_corrupt(const verdict &v, const std::string &dir) {
  EXPECT_EQ(v.word, "corrupt");
  EXPECT_EQ(v.result, "corrupt");
  EXPECT_EQ(v.tocaller, "Archive is corrupted..");
  EXPECT_EQ(v.dir, dir);
  EXPECT_EQ(v.letter, notice::corrupt);
  EXPECT_TRUE(v.ends);
}

// Waits as it came: nothing moved, noted or added, the list going on.
void waits_for_later(const verdict &v, const std::string &name) {
  // The line is rebuilt from the verdict's own reason, so this proves only that the two agree.
  // Callers must compare the reason with the expected text themselves.
  EXPECT_EQ(v.word, "later");
  EXPECT_EQ(v.result, "later");
  EXPECT_EQ(v.detail, name);
  EXPECT_TRUE(v.queues);
  EXPECT_EQ(v.dir, "");
  EXPECT_EQ(v.note, "");
  EXPECT_EQ(v.letter, notice::none) << "the outage's one letter, not one per upload";
  EXPECT_FALSE(v.ends);
  EXPECT_EQ(v.line, "Not checked now: " + v.said.reason + " It waits in the hold queue.");
}
} // namespace

// A clean verdict counts only when the scanner's report covers every file.
TEST_F(stages, a_clean_scan_that_missed_files_holds_the_upload_back) {
  // Three files given and two scanned leaves one missed, which is the 1 in the reason. Raising the
  // count to 3 on the same result is enough to leave the file undecided.
  uploadfile f = file("up/a.zip", "PK");
  scanresult s;
  s.counted = true;
  s.given = 3;
  s.scanned = 2;
  verdict v = scanverdict(f, s);
  EXPECT_EQ(v.word, "corrupt");
  EXPECT_EQ(v.said.reason, "The virus scanner did not scan 1 of the 3 files it was given (its report counts 2).");
  s.scanned = 3;
  EXPECT_EQ(scanverdict(f, s).word, "");
}

TEST_F(stages, the_scan_decides_virus_held_back_or_nothing) {
  struct {
    // Codes above 128 are 128 plus a signal number: 139 is signal 11, a crash the file may have
    // caused, so it is held back; 137 is signal 9, a kill from outside, so it waits.
    int rc;
    std::vector<std::string> found;
    bool nodatabase;
    const char *word, *reason;
    // Rows that leave this out keep -1. With exit code 2 the value 1 turns later into corrupt,
    // since the scanner had got as far as counting files.
    int64_t scanned = -1;
    // Has the same effect on exit code 2 as a count, even while scanned stays at -1.
    bool fileerror = false;
  } cases[] = {
      {0, {}, false, "", ""},
      {1, {eicarline}, false, "virus", ""},
      {1, {eicarline, limitsline}, false, "virus", ""},
      {1, {limitsline}, false, "corrupt", "The virus scanner could not check all of it: it is past the scanner's limits."},
      // An entry named like a limits finding: its own finding still counts.
      {1, {"/work/5/x: Heuristics.Limits.Exceeded.MaxFileSize: Eicar-Test-Signature FOUND"}, false, "virus", ""},
      // An error once it counted the files, or a crash, may be this file's.
      {2, {}, false, "corrupt", "The virus scanner failed on it (exit code 2).", 1},
      {2, {}, false, "corrupt", "The virus scanner failed on it (exit code 2).", -1, true},
      {139, {}, false, "corrupt", "The virus scanner failed on it (exit code 139)."},
      {platform::timedout, {}, false, "corrupt", "The virus scanner ran past the time limit of 120 seconds."},
      // It judged nothing, for a reason of its own.
      {2, {}, false, "later",
       "The virus scanner ended with its error code 2 before it judged a file: its daemon does not answer, or it "
       "cannot read its signatures."},
      {137, {}, false, "later", "The virus scanner was killed (signal 9)."},
      {127, {}, false, "later", "The virus scanner could not be started."},
      {2, {}, true, "later",
       "The virus scanner has no signature database: freshclam (or the clamav-freshclam service) fetches it."},
  };
  for (auto &c : cases) {
    uploadfile f = file("up/a.zip", "PK");
    scanresult s;
    s.rc = c.rc;
    s.found = c.found;
    s.nodatabase = c.nodatabase;
    s.counted = true; // every file handed over was counted
    s.scanned = c.scanned;
    s.fileerror = c.fileerror;
    verdict v = scanverdict(f, s);
    EXPECT_EQ(v.word, c.word) << c.rc << c.reason;
    // The stage also records the exit code and findings on the file itself, whatever it decides,
    // including when it decides nothing.
    EXPECT_EQ(f.scan_rc, c.rc);
    EXPECT_EQ(f.found, c.found);
    EXPECT_EQ(v.said.reason, c.reason);
    if (v.word == "virus") {
      EXPECT_EQ(v.said.found, c.found);
      EXPECT_EQ(v.dir, b.path("virus"));
      EXPECT_EQ(v.detail, "SysOp");
      EXPECT_FALSE(v.ends) << "a list goes on after an infected file";
    }
    if (v.word == "corrupt") {
      held_back_as_corrupt(v, b.path("unknown"));
      EXPECT_EQ(v.line, "** there is problem with virus scanner **\nHeld back as corrupt. " + std::string(c.reason));
      EXPECT_EQ(v.said.found, c.found) << "the letter names what the scanner reported";
    }
    if (v.word == "later") waits_for_later(v, "a.zip");
  }
}

// A test that said no failed the archive; one that crashed or never ran
// checked nothing, and the letter says why.
TEST_F(stages, an_archive_test_that_failed_holds_the_upload_back) {
  struct {
    int rc;
    // Only the start of the line. Where a reason follows, the text here ends in a space so that
    // the two joined give the whole line.
    const char *word, *opens;
    bool why;
  } cases[] = {
      {0, "", "", false},
      {1, "corrupt", "Archive corrupted.", false},
      {3, "corrupt", "Archive corrupted.", false},
      {139, "corrupt", "Archive corrupted. ", true},
      {platform::timedout, "corrupt", "Held back as corrupt. ", true},
      // The archiver not there (yet): the file is checked later.
      {126, "later", "", true},
      {127, "later", "", true},
  };
  for (auto &c : cases) {
    uploadfile f = file("up/a.zip", "PK");
    verdict v = testedverdict(f, c.rc);
    EXPECT_EQ(v.word, c.word) << c.rc;
    // Exit code 0 leaves the verdict undecided, so there is nothing further to check.
    if (!decided(v)) continue;
    if (v.word == "later") {
      waits_for_later(v, "a.zip");
      EXPECT_EQ(v.said.reason, "Its test: the archiver could not be started.");
      continue;
    }
    held_back_as_corrupt(v, b.path("unknown"));
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test.
    EXPECT_EQ(v.line.rfind(c.opens, 0), 0u) << c.rc << ": " << v.line;
    EXPECT_EQ(!v.said.reason.empty(), c.why) << c.rc;
    if (c.why) {
      EXPECT_EQ(v.line, c.opens + v.said.reason) << c.rc;
    }
  }
}

TEST_F(stages, a_file_that_is_no_archive_passes_as_text_picture_or_by_a_move_rule) {
  // The rule count is set by hand next to the list, so the two must be changed together.
  settings.nmove = 1;
  settings.moverules.push_back({".dat", b.path("files/data")});
  struct {
    const char *name, *content;
    bool picture, moveunknown;
    const char *word;
  } cases[] = {
      {"notes.txt", "plain text\r\n", false, true, ""},
      {"blob.bin", "\x01\x02\xff\xfe\x90\x90", false, true, "noarch"},
      {"blob.dat", "\x01\x02\xff\xfe\x90\x90", false, true, ""},
      {"photo.bin", "\x01\x02\xff\xfe\x90\x90", true, true, ""},
      {"blob.bin", "\x01\x02\xff\xfe\x90\x90", false, false, "noarch"},
  };
  for (auto &c : cases) {
    settings.moveunknownfile = c.moveunknown;
    uploadfile f = file(std::string("up/") + c.name, c.content);
    // The flag is set by hand: photo.bin holds the same bytes as blob.bin, so the flag alone makes
    // it pass.
    f.is_picture = c.picture;
    verdict v = formatverdict(f);
    EXPECT_EQ(v.word, c.word) << c.name;
    if (!decided(v)) continue;
    EXPECT_EQ(v.line, "Unknown archiver type.");
    EXPECT_EQ(v.result, "noarch");
    EXPECT_TRUE(v.ends);
    // Without moveunknownfile the file stays untouched: no note, no letter.
    EXPECT_EQ(v.dir, c.moveunknown ? b.path("unknown") : "") << c.name;
    EXPECT_EQ(v.letter, c.moveunknown ? notice::unknown : notice::none) << c.name;
    EXPECT_EQ(v.note.empty(), !c.moveunknown) << c.name;
  }
}

// A file that is not Kelvra's to check is decided before anything reads it.
TEST_F(stages, a_refused_file_is_decided_by_the_first_stage) {
  uploadfile f = file("up/DESCRIPT.ION", "a.zip Nice\r\n");
  // A non-empty text here is what marks the file as refused, and it becomes the verdict's line
  // unchanged.
  f.refused = "DESCRIPT.ION: refused: that is the name of the board's description file.";
  uploadrun run;
  // Runs the whole chain, not one stage, so the untouched archive number below shows that the
  // chain stopped before identification.
  verdict v = runstages(run, f);
  EXPECT_EQ(v.word, "refused");
  EXPECT_EQ(v.line, f.refused);
  EXPECT_EQ(v.result, "noarch");
  EXPECT_EQ(v.tocaller, "Sorry, I can't handle this file type.");
  EXPECT_TRUE(v.ends);
  EXPECT_EQ(f.archnum, 0) << "identified, though refused";
  EXPECT_EQ(b.read("up/DESCRIPT.ION"), "a.zip Nice\r\n");
}

TEST_F(stages, the_last_stage_passes_what_no_stage_before_decided) {
  const std::vector<uploadstage> &all = uploadstages();
  // Must stop the test here, because taking the last element of an empty list is undefined.
  ASSERT_FALSE(all.empty());
  uploadfile f = file("up/a.txt", "text");
  uploadrun run;
  username = "Foo Bar";
  // Called without the stages before it, so the pass rests on this stage alone; its result is the
  // user name set above.
  verdict v = all.back().run(run, f);
  EXPECT_EQ(v.word, "passed");
  EXPECT_EQ(v.result, "Foo Bar");
  EXPECT_EQ(v.detail, "a.txt");
  EXPECT_FALSE(v.ends);
}
