// The daily hold check re-scans the board only when the scanner's
// signatures changed since the last re-scan, with the real clamscan and
// with a real clamd.
#include "base/runstate.h"
#include "config/settings.h"
#include "dailyrun.h"
#include "support/clamd.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {
bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

struct dailyrescan : dailyrun, ::testing::WithParamInterface<bool> {
  std::unique_ptr<testsupport::clamdserver> clamd;
  bool withclamd() const { return GetParam(); }
  void startclamd() {
    clamd.reset();
    clamd = std::make_unique<testsupport::clamdserver>(b.path("clamd"), b.path("db"));
    ASSERT_TRUE(clamd->ready()) << clamd->log();
  }
  // The next signatures; clamd loads them anew.
  void update() {
    b.write("db/later.ndb", "Later-Payload:0:*:7061796c6f6164\n");
    if (withclamd()) startclamd();
  }
  void SetUp() override {
    inprocess::SetUp();
    if (withclamd() && !testsupport::haveclamd()) GTEST_SKIP() << "clamd is not installed (clamav-daemon)";
    settings.tmpdir = b.path("tmp");
    settings.bbsdir = b.path("bbs");
    settings.binpath = b.path("bin");
    settings.s_updir = b.path("up");
    settings.dupedb = b.path("bbs/dupes.db");
    settings.found_dir = b.path("virus");
    settings.found_user = "SysOp";
    settings.found_cmdline = "msgpost %u %f";
    settings.comspec = "/bin/sh";
    settings.rescandays = 30;
    settings.vprg = "clamscan";
    settings.vcmdline = "--no-summary -i -d " + b.path("db") + " \"%f\"";
    b.mkdir("tmp");
    b.mkdir("virus");
    b.mkdir("up");
    b.write("bbs/msgpost", "#!/bin/sh\necho \"$1|$2\" >> " + b.path("posted.log") + "\n");
    chmod(b.path("bbs/msgpost").c_str(), 0755);
    b.write("bbs/filedirg.000", "FILES " + b.path("files") + " @rw\r\n");
    b.write("db/eicar.hdb", testsupport::eicar_hdb);
    b.write("files/a.txt", "the first file");
    b.write("files/b.txt", "a file with a payload the next signatures know");
    runstate.sconf = b.config("[main]\nvprg=clamscan\n\n[updir]\n" + b.path("up") + "\n");
    if (!withclamd()) return;
    b.mkdir("clamd");
    startclamd();
    settings.vprg = "clamdscan";
    settings.vcmdline = "--config-file=" + clamd->conf() + " --fdpass --no-summary -i \"%f\"";
  }
};
} // namespace

TEST_P(dailyrescan, the_daily_check_looks_again_only_after_the_signatures_changed) {
  // With clamd, enough files that clamdscan gets several lists at once.
  int more = withclamd() ? 1000 : 0;
  for (int i = 0; i < more; ++i) b.write("files/more" + std::to_string(i) + ".txt", "file " + std::to_string(i));
  auto n = [&](int k) { return std::to_string(k + more); };
  // Never re-scanned: the first check looks at the board's files.
  std::string first = daily();
  EXPECT_TRUE(has(first, "rescan: " + n(2) + " files of the last 30 days")) << first;
  EXPECT_TRUE(has(first, "rescan: " + n(2) + " clean, 0 infected, 0 not looked at.")) << first;
  // The same signatures: nothing is scanned, also not a file new since.
  b.write("files/c.txt", "a new file");
  std::string same = daily();
  EXPECT_TRUE(has(same, "the signatures are those of the last re-scan")) << same;
  EXPECT_FALSE(has(same, "files of the last")) << same;
  // An update that knows the payload: b.txt and a file of a name no list
  // line could hold are held back, one letter tells the SysOp; an upload
  // that waits for its own check is left to it.
  b.write("files/odd\nname.txt", "payload");
  b.write("up/WAIT.TXT", "payload");
  daily();
  update();
  std::string after = daily();
  EXPECT_TRUE(has(after, "rescan: " + n(2) + " clean, 2 infected, 0 not looked at.")) << after;
  EXPECT_TRUE(b.exists("virus/b.txt"));
  EXPECT_TRUE(b.exists("virus/odd\nname.txt"));
  EXPECT_TRUE(b.exists("up/WAIT.TXT"));
  EXPECT_FALSE(b.exists("files/b.txt"));
  EXPECT_TRUE(b.exists("files/a.txt"));
  std::string posted = b.read("posted.log");
  EXPECT_TRUE(has(posted, "SysOp|" + b.path("tmp/srescan-"))) << posted;
  EXPECT_EQ(std::count(posted.begin(), posted.end(), '\n'), 1) << posted;
}

TEST_P(dailyrescan, with_the_re_scan_off_no_index_is_kept_and_nothing_scanned) {
  settings.rescandays = 0;
  std::string out = daily();
  EXPECT_FALSE(has(out, "rescan")) << out;
  EXPECT_FALSE(b.exists("bbs/dupes.db"));
}

INSTANTIATE_TEST_SUITE_P(scanners, dailyrescan, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "clamd" : "clamscan"; });
