// A board that runs Kelvra as a user of its own (here nobody, through
// setpriv), end to end: an archive may bring directories that user cannot
// search or empty, and no run may see another run's files.
#include "support/board.h"
#include "support/pipelineboard.h"
#include "support/rarfile.h"
#include "support/zipfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::eicar;
using testsupport::pipelineboard;
using testsupport::zipentry;

namespace {
// The board handed to nobody, and uploads checked as nobody.
struct nobodyboard {
  pipelineboard p;
  std::string skip;
  nobodyboard() {
    if (::geteuid() != 0) skip = "needs root to become another user";
    else if (p.sh("setpriv --reuid=nobody --regid=nogroup --clear-groups true && echo ok") != "ok\n")
      skip = "setpriv cannot drop to nobody here";
  }
  // The board's files are nobody's, but for what the case keeps for root.
  std::string upload(const std::string &name) {
    std::string cfg = p.writeconfig();
    p.sh("chmod 755 . && chown -R nobody:nogroup . && chown -R root:root work/5 2>/dev/null; true");
    return p.sh("setpriv --reuid=nobody --regid=nogroup --clear-groups " + std::string(KELVRA_BIN) + " 5 '" +
                testsupport::sq(name) + "' sconf=" + cfg + " < /dev/null");
  }
};
} // namespace

// unzip gives a directory the mode its entry has once its files are in:
// a directory no one can search hid an archive from the nested unpack and
// from the scan. The tree is opened before both.
TEST(nonroot, a_directory_no_one_can_search_hides_nothing) {
  nobodyboard n;
  if (!n.skip.empty()) GTEST_SKIP() << n.skip;
  n.p.b.write("upload/game.zip", testsupport::storedzip({{"d/", "", 040644},
                                                         {"d/inner.rar", testsupport::storedrar({{"eicar.com", eicar}})},
                                                         {"readme.txt", "hello"}}));
  std::string out = n.upload("game.zip");
  EXPECT_EQ(n.p.sout()[1], "virus") << out;
  EXPECT_TRUE(n.p.b.tree("work/5").empty()) << out; // and the node's directory is empty again
}

// Directories an archive made unwritable are emptied all the same, so the
// next upload on the node is judged alone: it never gets the last one's
// FILE_ID.DIZ as its description.
TEST(nonroot, what_an_archive_made_unwritable_is_removed_after_it) {
  nobodyboard n;
  if (!n.skip.empty()) GTEST_SKIP() << n.skip;
  n.p.b.write("upload/first.zip", testsupport::storedzip({{"FILE_ID.DIZ", "The first upload"}, {"ro/", "", 040555},
                                                          {"ro/x.txt", "harmless"}}));
  std::string out = n.upload("first.zip");
  EXPECT_EQ(n.p.sout()[1], "Foo Bar") << out;
  EXPECT_TRUE(n.p.b.tree("work/5").empty()) << out;
  n.p.make_zip("upload/second.zip", {{"readme.txt", "hello"}});
  out = n.upload("second.zip");
  EXPECT_EQ(n.p.sout()[2], "second.zip") << out;
  EXPECT_EQ(n.p.b.read("upload/descript.ion"), "first.zip The first upload\r\n");
}

// Files left where nobody cannot remove them (another user's): the upload
// is held back, never judged with them.
TEST(nonroot, a_work_directory_that_cannot_be_emptied_holds_the_upload_back) {
  nobodyboard n;
  if (!n.skip.empty()) GTEST_SKIP() << n.skip;
  n.p.b.write("work/5/left/eicar.com", eicar); // stays root's
  n.p.make_zip("upload/clean.zip", {{"readme.txt", "hello"}});
  std::string before = n.p.b.read("upload/clean.zip");
  std::string out = n.upload("clean.zip");
  EXPECT_EQ(n.p.sout()[1], "corrupt") << out;
  EXPECT_NE(out.find("Held back as corrupt. The work directory " + n.p.b.path("work/5") +
                     " holds files of an earlier run that cannot be removed."),
            std::string::npos) << out;
  EXPECT_EQ(n.p.b.read("unknown/clean.zip"), before);
}
