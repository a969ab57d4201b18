// buildcfg through the real binary.
#include "support/board.h"

#include <gtest/gtest.h>

using testsupport::run_kelvra;
using testsupport::tempboard;

namespace {
// The caller is node 5, past the three nodes the board has, so files made for the caller can be
// told from those made for each node.
testsupport::runresult buildcfg(tempboard &b) { return run_kelvra({"5", "-", "buildcfg"}, b.root()); }
} // namespace

TEST(buildcfg, prepares_every_node_and_writes_kelvra_cfg) {
  tempboard b;
  b.config(testsupport::basic_config());
  // The second run finds everything in place already and must end with the same files and output.
  for (int run = 0; run < 2; ++run) {
    if (run == 1) b.write("tmp/sin2", "Someone\r\n1\r\n"); // replaced again
    auto r = buildcfg(b);
    EXPECT_EQ(r.status, 0);
    std::string cfg = b.path("bbs/kelvra.cfg");
    EXPECT_NE(r.out.find("Creating directories and SIN files..ok.\nWriting config \"" + cfg + "\"..ok.\n"),
              std::string::npos) << r.out;
    for (int n = 1; n <= 3; ++n) {
      std::string node = std::to_string(n);
      EXPECT_TRUE(b.exists("tmp/" + node));
      EXPECT_EQ(b.read("tmp/sin" + node), "FooBar\r\n-\r\n");
      EXPECT_EQ(b.read("tmp/srun" + node), "-\r\n");
    }
    EXPECT_FALSE(b.exists("tmp/4"));
    std::string tmp = b.path("tmp");
    // The second line is the first character of binpath, here /, and the third is binpath itself.
    EXPECT_EQ(b.read("bbs/kelvra.cfg"),
              testsupport::crlf({tmp + "/sout", "/", b.path("bin"), tmp + "/sin", tmp + "/srun",
                                 tmp + "/s_out", "1"}));
    EXPECT_EQ(b.read("tmp/srun5"), "-\r\n");
    EXPECT_EQ(b.read("tmp/sout5"), "ok\r\n\r\n\r\n\r\n");
    EXPECT_FALSE(b.exists("tmp/sin5")); // no user information file for the caller's node
  }
}

TEST(buildcfg, makes_the_directories_rejected_and_sorted_uploads_go_to) {
  tempboard b;
  // off/line lies two levels below the board's root, so its parent has to be there or be made too.
  // The - in [movedir] stands for no directory and must not become one.
  b.config(testsupport::basic_config() + "[moveunknownformat]\nunknowndir=@ROOT@/off/line\n" +
           "[move]\n.txt\n.gif\n.jpg\n[movedir]\n@ROOT@/files/text\n@ROOT@/files/pics\n-\n");
  auto r = buildcfg(b);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char *dir : {"found", "off/line", "files/text", "files/pics"}) EXPECT_TRUE(b.exists(dir)) << dir;
  EXPECT_FALSE(b.exists("-"));
}

TEST(buildcfg, sets_up_a_new_board_and_takes_precedence_over_conv) {
  tempboard b;
  std::string cfg = testsupport::basic_config();
  // If basic_config no longer holds the text to replace, find gives npos and replace throws
  // std::out_of_range, so the test cannot go on with an unchanged setting.
  auto swap = [&](const std::string &from, const std::string &to) { cfg.replace(cfg.find(from), from.size(), to); };
  swap("bbsdir=@ROOT@/bbs", "bbsdir=@ROOT@/new/board/dir");
  swap("binpath=@ROOT@/bin", "binpath=");
  swap("tmpdir=@ROOT@/tmp", "tmpdir=@ROOT@/fresh/work");
  swap("[suser]", "addcomment=yes\n[suser]");
  b.config(cfg);
  auto r = run_kelvra({"5", "-", "buildcfg", "conv=zip"}, b.root());
  EXPECT_EQ(r.status, 0);
  auto lines = testsupport::lines_of(b.read("new/board/dir/kelvra.cfg"));
  // Stops on a short file, since lines[1] and lines[2] are read next.
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_EQ(lines[1], ""); // no binpath: no first character
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(b.read("fresh/work/srun5"), "-\r\n");
  EXPECT_TRUE(b.exists("fresh/work/3"));
  EXPECT_EQ(b.read("fresh/work/comm-5"), "\r\n");
}
