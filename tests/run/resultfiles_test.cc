// The crash handler's end of a run reaches the script also where the work
// directory takes no new file: the result files there are rewritten.
#include "base/runstate.h"
#include "base/stop.h"
#include "config/settings.h"
#include "run/resultfiles.h"
#include "support/board.h"
#include "support/unwritable.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::tempboard;

TEST(resultfiles, a_crash_ends_the_run_in_the_files_also_in_an_unwritable_directory) {
  for (bool lock : {false, true}) {
    tempboard b;
    settings.tmpdir = b.path("tmp");
    runstate.node = 5;
    b.write("tmp/srun5", "run\r\n");
    b.write("tmp/sout5", "ok\r\nOld User\r\nOLD.ZIP\r\n\r\n"); // the last run's verdict
    std::unique_ptr<testsupport::unwritabledir> locked;
    if (lock) {
      locked = std::make_unique<testsupport::unwritabledir>(b.path("tmp"));
      if (!locked->locked()) GTEST_SKIP() << "the directory cannot be made unwritable here";
    }
    soutrecord h;
    h.sout_status = "crash";
    h.sout_result = "x.zip";
    endcrashed(h);
    locked.reset();
    EXPECT_EQ(b.read("tmp/srun5"), "-\r\n") << lock;
    EXPECT_EQ(b.read("tmp/sout5"), "crash\r\nx.zip\r\n\r\n\r\n") << lock;
    // Nothing beside them but, where the directory took new files, the
    // old contents kept for the next rewrites.
    std::vector<std::string> left{"sout5", "srun5"};
    if (!lock) left.insert(left.begin(), {".kelvra-spare-sout5", ".kelvra-spare-srun5"});
    EXPECT_EQ(b.tree("tmp"), left) << lock;
    EXPECT_EQ(lastsout().sout_result, "x.zip");
  }
}

// What a killed run left on its node goes with the next run there: what
// the archivers' staging directory held (the directory stays, empty) and
// the new files of dead processes. Those of live processes, and names of
// other makers, stay. After a run that ended in
// order the shared directories are not read at all (fifty nodes starting
// at once would wait on each other's sweeps): only the staging directory
// is emptied.
TEST(resultfiles, a_run_removes_what_a_killed_run_left) {
  using namespace std::string_literals;
  struct lastrun {
    const char *what;
    std::string srun, sout; // no srun: no run before
    bool swept;
  };
  for (const lastrun &c : {lastrun{"killed", "run\r\n", "scanning...\r\n", true},
                           {"ended by the crash handler", "-\r\n", "crash\r\n", true},
                           {"none before", "", "", true},
                           {"ended in order", "-\r\n", "ok\r\nFoo\r\nA.ZIP\r\n\r\n", false},
                           // What a power cut may leave: a swapped file whose
                           // new data had not reached the disk.
                           {"cut, its verdict NUL bytes", "-\r\n", std::string(16, '\0'), true},
                           {"cut, its verdict followed by NUL bytes", "-\r\n", "ok\r\nFoo\r\n\0\0\0\0\0\0\0"s, true},
                           {"cut, its marker followed by NUL bytes", "-\r\n\0\0"s, "ok\r\nFoo\r\nA.ZIP\r\n\r\n", true},
                           {"cut, its verdict empty", "-\r\n", "", true}}) {
    tempboard b;
    settings.tmpdir = b.path("tmp");
    settings.s_updir = b.path("up");
    runstate.node = 5;
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0); // a process number no process has now
    std::string dead = std::to_string(child), live = std::to_string(getpid());
    std::vector<std::string> deadfiles = {".kelvra-" + dead, ".kelvra-" + dead + "-2"};
    for (const std::string &f : std::vector<std::string>{"tmp/.kelvra-" + dead, "tmp/.kelvra-" + dead + "-2",
                                                         "up/.kelvra-" + dead, "tmp/.kelvra-" + live, "tmp/.kelvra-x1",
                                                         "up/.kelvra-" + dead + "x", "tmp/arc5/a/b.zip", "tmp/arc6/c.zip",
                                                         "tmp/.kelvra-spare-sout5"})
      b.write(f, "left");
    bool before = !c.srun.empty();
    if (before) b.write("tmp/srun5", c.srun), b.write("tmp/sout5", c.sout);
    runstart();
    // The kept old contents of result files are no leftovers.
    std::vector<std::string> tmp = {".kelvra-" + live, ".kelvra-spare-sout5", ".kelvra-x1", "arc5", "arc6", "arc6/c.zip",
                                    "s_out5"};
    if (before) tmp.push_back(".kelvra-spare-srun5");
    std::vector<std::string> up = {".kelvra-" + dead + "x"};
    tmp.push_back("sout5"); // made by the first run when missing
    tmp.push_back("srun5");
    up.insert(up.begin(), ".kelvra-" + dead); // not Kelvra's own directory: an upload may be so named
    if (!c.swept) tmp.insert(tmp.begin(), deadfiles.begin(), deadfiles.end());
    std::sort(tmp.begin(), tmp.end());
    std::sort(up.begin(), up.end());
    // The node's lock file is made once per process, by the first case.
    std::vector<std::string> found = b.tree("tmp");
    found.erase(std::remove(found.begin(), found.end(), "lock-run-5"), found.end());
    EXPECT_EQ(found, tmp) << c.what;
    EXPECT_EQ(b.tree("up"), up) << c.what;
    runend();
  }
}

// After a killed run only the work directory, Kelvra's own, is swept: in
// the board's other directories a file named like one of Kelvra's new
// files may be an upload or a quarantined file (Kelvra's own new files
// there have no name until they are put in place).
TEST(resultfiles, the_sweep_covers_only_the_work_directory) {
  tempboard b;
  settings.tmpdir = b.path("tmp");
  settings.bbsdir = b.path("bbs");
  settings.s_updir = b.path("up");
  settings.found_dir = b.path("found");
  settings.unknowndir = b.path("unknown");
  settings.dupedir = b.path("dupes");
  settings.moverules = {{".txt", b.path("files/text")}, {".gif", "-"}};
  runstate.node = 5;
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0); // a process number no process has now
  std::string left = ".kelvra-" + std::to_string(child);
  const char *dirs[] = {"tmp", "bbs", "up", "found", "unknown", "dupes", "files/text"};
  for (const char *d : dirs) b.write(std::string(d) + "/" + left, "left"), b.write(std::string(d) + "/KEEP.ZIP", "keep");
  b.write("tmp/srun5", "run\r\n"); // killed
  runstart();
  for (const char *d : dirs) {
    EXPECT_EQ(b.exists(std::string(d) + "/" + left), std::string(d) != "tmp") << d;
    EXPECT_TRUE(b.exists(std::string(d) + "/KEEP.ZIP")) << d;
  }
  runend();
}

// A run that stops after it started and before its verdict (here: its
// list file is missing) tells the script it is over, and says so by its
// status.
TEST(resultfiles, a_stop_before_the_verdict_marks_the_run) {
  tempboard b;
  b.config(testsupport::basic_config());
  b.write("tmp/sin5", "U\r\n-\r\n");
  b.write("tmp/sout5", "ok\r\nOld User\r\nOLD.ZIP\r\n\r\n");
  auto r = testsupport::run_kelvra({"5", "-", "@" + b.path("missing.lst")}, b.root());
  EXPECT_EQ(r.status, exit_configerror) << r.out;
  EXPECT_NE(r.out.find(b.path("missing.lst") + ": no such file.\n"), std::string::npos) << r.out;
  EXPECT_EQ(b.read("tmp/srun5"), "-\r\n");
  EXPECT_EQ(b.read("tmp/sout5"), "crash\r\n\r\n\r\n\r\n");
}
