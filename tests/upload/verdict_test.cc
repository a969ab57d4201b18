// The one function that gives a verdict, called in this process: what the
// board, the caller and the SysOp get, and where the file ends.
#include "base/runstate.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "support/inprocess.h"
#include "support/uploadat.h"
#include "upload/verdict.h"

#include <gtest/gtest.h>

namespace {
struct verdicts : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("work");
    b.mkdir("work");
    runstate.node = 5;
    settings.found_conf = "-"; // no letters are posted
    settings.found_user = "SysOp";
    settings.found_dir = b.path("virus");
    settings.unknowndir = b.path("unknown");
    settings.addfaildesc = true;
  }
  uploadfile file(const std::string &rel, const std::string &content) { return testsupport::uploadat(b, rel, content); }
};
} // namespace

// An infected file goes on to its directory with a note in its line; the
// run goes on (a list's next file is checked).
TEST_F(verdicts, a_virus_moves_the_file_notes_it_and_writes_sout) {
  b.mkdir("virus");
  b.write("up/descript.ion", "bad.zip Cool game\r\n");
  uploadfile f = file("up/bad.zip", "infected bytes");
  f.found = {"eicar.com: Eicar-Test-Signature FOUND"};
  uploadrun run;
  uploadfile judged;
  std::string out = output_of([&] { judged = giveverdict(run, f, virusverdict(f)); });
  EXPECT_EQ(judged.path, b.path("virus/bad.zip"));
  EXPECT_EQ(b.read("virus/bad.zip"), "infected bytes");
  EXPECT_FALSE(b.exists("up/bad.zip"));
  EXPECT_EQ(b.read("virus/descript.ion"),
            "bad.zip Cool game@n----------------------------@nKelvra: virus inside archIive\r\n");
  EXPECT_EQ(b.read("work/sout5"), "ok\r\nvirus\r\nSysOp\r\n\r\n");
  EXPECT_EQ(run.judged, 1);
}

// dupedir that cannot take the duplicate (here: missing) leaves it where
// it is, with its line; every move is tested the same way first.
TEST_F(verdicts, a_duplicate_stays_where_dupedir_cannot_take_it) {
  settings.dupedir = b.path("missing");
  uploadfile f = file("up/copy.txt", "same words");
  uploadrun run;
  uploadfile judged;
  std::string out = output_of([&] { judged = giveverdict(run, f, dupeverdict(f, "TEXT/orig.txt")); });
  EXPECT_EQ(out, "Duplicate of TEXT/orig.txt.\ndupedir: " + b.path("missing") +
                     ": cannot be written; the duplicate stays at " + f.path + ".\n");
  EXPECT_EQ(judged.path, f.path);
  EXPECT_EQ(b.read("up/copy.txt"), "same words");
  EXPECT_EQ(b.read("work/sout5"), "ok\r\ndupe\r\nTEXT/orig.txt\r\n\r\n");
}

// A rejection ends the run, a list's too: its line, then sout.
TEST_F(verdicts, a_rejection_ends_the_run_with_its_verdict_in_sout) {
  settings.moveunknownfile = false;
  uploadfile f = file("up/blob.bin", "\x01\x02\xff");
  uploadrun run;
  EXPECT_EQ(quitoutput([&] { giveverdict(run, f, unknownverdict()); }), "Unknown archiver type.\n");
  EXPECT_EQ(b.read("work/sout5"), "ok\r\nnoarch\r\n\r\n\r\n");
  EXPECT_EQ(b.read("up/blob.bin"), "\x01\x02\xff"); // stays without moveunknownfile
  EXPECT_FALSE(b.exists("up/descript.ion"));
}

// The wait option asks before a verdict that lets the run go on, never
// before one that ends it.
TEST_F(verdicts, wait_asks_before_a_passed_verdict_only) {
  runstate.wait = true;
  username = "Foo Bar";
  uploadfile f = file("up/a.txt", "text");
  uploadrun run;
  testsupport::openstdin input;
  input.type("\n");
  EXPECT_EQ(output_of([&] { giveverdict(run, f, passedverdict(f)); }), "Press <ENTER>..\n");
  EXPECT_EQ(b.read("work/sout5"), "ok\r\nFoo Bar\r\na.txt\r\n\r\n");
  f.refused = "a.txt: refused.";
  EXPECT_EQ(quitoutput([&] { giveverdict(run, f, refusedverdict(f)); }), "a.txt: refused.\n");
}
