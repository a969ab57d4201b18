// Kelvra run as root on a board that is a user's (nobody's, shared with a
// group: umask 002, setgid directories): every mode leaves the board's
// files that user's, so the board's own runs can use them afterwards.
#include "support/boardmsg.h"
#include "support/kelvrarun.h"
#include "support/pipelineboard.h"
#include "support/waituntil.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::pipelineboard;

namespace {
struct umaskfor {
  explicit umaskfor(mode_t m) : was(::umask(m)) {}
  ~umaskfor() { ::umask(was); }
  umaskfor(const umaskfor &) = delete;
  umaskfor &operator=(const umaskfor &) = delete;
  mode_t was;
};

const std::string asnobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
} // namespace

TEST(boardowner, run_as_root_every_mode_leaves_the_board_its_users) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  pipelineboard p;
  if (p.sh(asnobody + "true && echo ok") != "ok\n") GTEST_SKIP() << "setpriv cannot drop to nobody here";
  p.set("dupecheck", "name");
  p.make_zip("upload/first.zip", {{"a.txt", "first"}});
  p.make_zip("upload/held.zip", {{"b.txt", "held"}});
  p.b.write("work/soutfilez", "held.zip\r\n");
  p.b.write("bbs/filedirg.000", "files " + p.b.path("files/text") + " @rw\r\n");
  std::string cfg = p.writeconfig(), sconf = "sconf=" + cfg;
  p.sh("chmod 755 . && chown -R nobody:nogroup . && find . -type d -exec chmod 2775 {} +");
  umaskfor group(002);
  std::vector<std::string> before = p.b.tree("");

  auto buildcfg = p.kelvra({"1", "-", "buildcfg", sconf});
  EXPECT_EQ(buildcfg.status, 0) << buildcfg.out;
  auto upload = p.upload("first.zip");
  EXPECT_EQ(upload.status, 0) << upload.out;
  auto no = p.kelvra({"0", "-", "no", "3", "hello", sconf});
  EXPECT_EQ(no.status, 0) << no.out;
  auto index = p.kelvra({"0", "-", "dupeindex", sconf});
  EXPECT_EQ(index.status, 0) << index.out;
  {
    // A key starts the hold check; a message from node 4 gets its answer.
    testsupport::kelvrarun bot({"0", "-", "ansdaemon", sconf, "--verbose2"}, p.b.root(), "x");
    EXPECT_TRUE(bot.waitfor("done.")) << bot.output();
    // The board's node writes it, as the board's user.
    p.sh(asnobody + "touch work/bbbsmsg.9");
    EXPECT_TRUE(testsupport::boardsend(p.b.path("work/bbbsmsg.9"), 4, 49, "dstat"));
    EXPECT_TRUE(testsupport::waituntil([&] { return p.b.exists("work/bbbsmsg.4"); })) << bot.output();
    bot.signal(SIGTERM);
    EXPECT_EQ(bot.wait(), 0) << bot.output();
  }
  EXPECT_TRUE(p.b.exists("files/text/held.zip") || p.b.exists("upload/held.zip"));

  // Nothing of root's is left but what the test's own posting tool wrote.
  EXPECT_EQ(p.sh("find . -uid 0 ! -name posted.log"), "");
  // What was made got the mode the umask allows; what was there kept its own.
  for (const std::string &f : p.b.tree("")) {
    struct stat st;
    if (std::find(before.begin(), before.end(), f) != before.end() || f == "posted.log" ||
        ::lstat(p.b.path(f).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    EXPECT_EQ(st.st_mode & 0777, 0664u) << f;
  }
  for (const std::string &f : p.b.tree("work")) {
    if (f.rfind("bbbsmsg.", 0) != 0 && f.rfind("lock-", 0) != 0) continue;
    EXPECT_EQ(p.sh(asnobody + "sh -c 'printf x >> work/" + f + "' && echo ok"), "ok\n") << f;
  }
  EXPECT_TRUE(p.b.exists("work/bbbsmsg.3") && p.b.exists("work/bbbsmsg.4"));

  // And the board's user runs every mode there.
  const std::string kelvra = asnobody + KELVRA_BIN + " ";
  p.make_zip("upload/second.zip", {{"c.txt", "second"}});
  p.sh("chown nobody:nogroup upload/second.zip");
  for (const std::string &run : {"1 - buildcfg " + sconf, "5 second.zip " + sconf, "0 - no 3 again " + sconf,
                                 "0 - dupeindex " + sconf, "0 - checkcfg " + sconf}) {
    std::string out = p.sh(kelvra + run + " < /dev/null 2>&1; echo status $?");
    EXPECT_EQ(out.find("denied"), std::string::npos) << run << "\n" << out;
    EXPECT_NE(out.find("status 0"), std::string::npos) << run << "\n" << out;
  }
  std::string bot = p.sh("printf x | timeout -s TERM 5 " + kelvra + "0 - ansdaemon " + sconf + " 2>&1; true");
  EXPECT_EQ(bot.find("denied"), std::string::npos) << bot;
  EXPECT_NE(bot.find("No files in check hold."), std::string::npos) << bot;
}
