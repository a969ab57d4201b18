// checkcfg on the example board as a SysOp sets it up: buildcfg, then the
// check, with the real archivers and ClamAV on a test signature database.
#include "base/stop.h"
#include "support/board.h"
#include "support/kelvrarun.h"
#include "support/pipelineboard.h"
#include "support/unwritable.h"

#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>

using testsupport::pipelineboard;

namespace {
// The example board after buildcfg, with what the board itself brings:
// its area list and its posting tool.
struct checkboard {
  pipelineboard p;
  std::string cfg;
  checkboard() {
    cfg = p.writeconfig();
    auto r = p.kelvra({"1", "-", "buildcfg"});
    // EXPECT because googletest's ASSERT macros cannot be used in a constructor; after a failure
    // here the test still goes on.
    EXPECT_EQ(r.status, 0) << r.out;
    p.b.write("bbs/filedirg.000", "1 " + p.b.path("files/text") + "\r\n");
  }
  testsupport::runresult check() {
    // Written again so that settings changed through p since the constructor ran reach the file;
    // buildcfg has by then run on the unchanged example.
    cfg = p.writeconfig();
    return testsupport::run_kelvra({"0", "-", "checkcfg", "sconf=" + cfg}, p.b.root());
  }
  // Every file of the board with its bytes.
  std::map<std::string, std::string> snapshot() const {
    // Two of these maps differ when a file was added, removed or changed in content; times and
    // permissions are not compared.
    std::map<std::string, std::string> all;
    for (const std::string &f : p.b.tree("")) all[f] = p.b.read(f);
    return all;
  }
};
} // namespace

TEST(checkcfg, the_example_board_as_buildcfg_makes_it_passes_and_is_not_changed) {
  checkboard c;
  // Can be taken before check(), although that writes the configuration again, because no setting
  // changes in between and the file comes out the same.
  auto before = c.snapshot();
  auto r = c.check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("checkcfg: " + c.cfg + ": no problems found.\n"), std::string::npos) << r.out;
  // The RAR definition says why its lines were not tried; nothing else does.
  EXPECT_EQ(testsupport::occurrences(r.out, "checkcfg: "), 2u) << r.out;
  EXPECT_EQ(c.snapshot(), before);
}

// The check speaks for itself: what the archivers and the scanner say in
// its trials (banners, the scanner's findings) is shown with --verbose only.
TEST(checkcfg, a_good_board_shows_only_the_checks_own_lines) {
  checkboard c;
  auto r = c.check();
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines = testsupport::lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("Kelvra v", 0), 0u) << r.out; // the program's banner
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("checkcfg: ", 0), 0u) << lines[i] << "\n" << r.out;
  auto v = testsupport::run_kelvra({"0", "-", "checkcfg", "--verbose", "sconf=" + c.cfg}, c.p.b.root());
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_NE(v.out.find("eicar.com: "), std::string::npos) << v.out;
  EXPECT_NE(v.out.find(" FOUND\n"), std::string::npos) << v.out;
}

// Each fault a failed upload would otherwise show: one line naming it,
// and a status other than 0.
TEST(checkcfg, each_fault_is_named_in_one_line) {
  struct kase {
    const char *what;
    std::function<void(checkboard &)> make;
    std::string says;
  };
  std::vector<kase> cases = {
      {"found-dir missing", [](checkboard &c) { c.p.sh("rmdir virus"); }, "found-dir=@ROOT@/virus: no such directory"},
      {"area list missing", [](checkboard &c) { c.p.sh("rm bbs/filedirg.000"); },
       "bbsdir: @ROOT@/bbs/filedirg.000: missing or not readable."},
      {"addfile missing", [](checkboard &c) { c.p.sh("rm kelvra/BBS-INFO.TXT"); },
       "addfile: @ROOT@/kelvra/BBS-INFO.TXT: missing or not readable."},
      {"archiver misspelt", [](checkboard &c) { c.p.set_item("[unpack-all]", 1, "unzp -o -q %f"); },
       "archiver 1 (zip): unzp: no such program, or not executable."},
      {"test line failing", [](checkboard &c) { c.p.set_item("[arch-test]", 2, "false %f"); },
       "archiver 2 (7z): the test line ended with code 1 on a sound archive."},
      {"unpack writing nothing", [](checkboard &c) { c.p.set_item("[unpack-all]", 3, "true %f"); },
       "archiver 3 (arj): Unpacking it: the archiver wrote 0 of the 1 files the archive lists."},
      {"scanner finding nothing", [](checkboard &c) { c.p.set("vprg", "/bin/true"); },
       "scanner: the EICAR test file: the scanner ended with code 0, not 1."},
      {"scanner without database",
       [](checkboard &c) {
         c.p.b.mkdir("emptydb");
         c.p.set("vcmdline", "--no-summary -d " + c.p.b.path("emptydb") + " \"%f\"");
       },
       "scanner: a clean file: the scanner ended with code 2, not 0."},
      {"unknown key", [](checkboard &c) { c.p.set("verdictlog", "-\nverdictlg=x"); }, "unknown key verdictlg= in [main]"},
      {"dupedir missing beside unknowndir",
       [](checkboard &c) {
         c.p.set("dupedir", c.p.b.path("dupes"));
         c.p.sh("rmdir unknown");
       },
       "dupedir=@ROOT@/dupes: no such directory"},
      {"scanner code out of range", [](checkboard &c) { c.p.set("verrorlevel", "256"); },
       "verrorlevel=256 reads as 0"},
      {"duplicate check misspelt", [](checkboard &c) { c.p.set("dupecheck", "yes"); },
       "dupecheck=yes: no, content, name or both is taken."},
  };
  for (auto &k : cases) {
    checkboard c;
    k.make(c);
    auto r = c.check();
    std::string says = k.says;
    testsupport::replace_all(says, "@ROOT@", c.p.b.root());
    EXPECT_EQ(r.status, exit_configerror) << k.what << "\n" << r.out;
    EXPECT_EQ(testsupport::occurrences(r.out, says), 1u) << k.what << "\n" << r.out;
    EXPECT_EQ(r.out.find("no problems found"), std::string::npos) << k.what;
  }
}

TEST(checkcfg, a_scanner_without_signatures_is_named_with_its_remedy) {
  checkboard c;
  c.p.b.mkdir("emptydb");
  c.p.set("vcmdline", "--no-summary -d " + c.p.b.path("emptydb") + " \"%f\"");
  auto r = c.check();
  // Beyond the exit code expected in the table above, the output has to tell the SysOp how to get
  // the signatures.
  EXPECT_NE(r.out.find("no signature database (a new install has none: freshclam, or the clamav-freshclam service, "
                       "fetches it)"),
            std::string::npos) << r.out;
}

TEST(checkcfg, a_directory_this_user_cannot_write_is_named) {
  checkboard c;
  testsupport::unwritabledir locked(c.p.b.path("unknown"));
  // Without the lock the directory stays writable and the check would have nothing to report, so
  // the test is skipped.
  if (!locked.locked()) GTEST_SKIP() << "the directory cannot be made unwritable here";
  auto r = c.check();
  EXPECT_EQ(r.status, exit_configerror);
  EXPECT_NE(r.out.find("unknowndir=" + c.p.b.path("unknown") + ": this user cannot write into it."), std::string::npos)
      << r.out;
}

// A file that is no configuration is named so, once, though both read
// passes find it.
TEST(checkcfg, a_file_that_is_no_configuration_is_named_once) {
  testsupport::tempboard b;
  std::string cfg = b.config("Dear SysOp,\nthis is a letter.\n");
  auto r = testsupport::run_kelvra({"0", "-", "checkcfg", "sconf=" + cfg}, b.root());
  EXPECT_EQ(r.status, exit_configerror) << r.out;
  EXPECT_EQ(testsupport::occurrences(r.out, "sconf: Hmm.. File doesn't look like sconf file. quitting.\n"), 1u) << r.out;
  EXPECT_EQ(r.out.find("tmpdir= line"), std::string::npos) << r.out;
}
