// Adding the file and the comment with a stand-in archiver: a step that
// fails never puts a damaged copy in place of the upload.
#include "base/runstate.h"
#include "config/settings.h"
#include "support/inprocess.h"
#include "upload/archcmd.h"

#include <gtest/gtest.h>

namespace {
struct addfail : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.s_updir = b.path("up");
    settings.comspec = "/bin/sh";
    runstate.node = 5;
    b.mkdir("tmp");
    b.write("bbs/ADVERT.TXT", "Visit our board\r\n");
    b.write("bbs/comment", "Checked\r\n");
  }
  // A definition whose add steps and test are the lines given.
  int define(const std::string &addfile, const std::string &addcomment, const std::string &test) {
    archdef a;
    a.ext = "arc";
    a.unpack = a.pack = "-";
    a.addfile = addfile;
    a.addcomment = addcomment;
    a.test = test;
    settings.archdefs.push_back(a);
    settings.narch = static_cast<int>(settings.archdefs.size());
    return settings.narch;
  }
};
} // namespace

// The archive stands in as text: each step appends a word to it, and the
// test passes what holds no "BAD".
TEST_F(addfail, a_step_that_fails_keeps_the_upload_unless_the_test_passes_the_copy) {
  const std::string good = "! grep -q BAD %f", add = "echo added | tee -a %a >/dev/null";
  const std::string bad = "echo BAD | tee -a %a >/dev/null";
  struct {
    const char *what;
    std::string addfile, addcomment, test;
    std::string after, out; // the upload afterwards ("" for as it was), the console
  } cases[] = {
      {"no test, the step fails", bad + "; exit 2", "-", "-", "",
       "addf: the archiver exited with code 2. The upload stays as it was.\n"},
      {"no test, the step is missing", "no-such-archiver-for-kelvra %a", "-", "-", "",
       "addf: the archiver exited with code 127. The upload stays as it was.\n"},
      {"no test, the second step fails", add, "exit 3;", "-", "",
       "addcomm: the archiver exited with code 3. The upload stays as it was.\n"},
      {"no test, both steps succeed", add, add, "-", "ARC\nadded\nadded\n", ""},
      {"a warning the test passes", add + "; exit 1", "-", good, "ARC\nadded\n", ""},
      {"a failure the test finds", bad + "; exit 2", "-", good, "",
       "addf: the changed archive did not pass its test; the upload stays as it was.\n"},
  };
  for (auto &c : cases) {
    int i = define(c.addfile, c.addcomment, c.test);
    b.write("up/GAME.ARC", "ARC\n");
    std::string file = b.path("bbs/ADVERT.TXT"), comment = b.path("bbs/comment");
    std::string out = output_of([&] { addboth("GAME.ARC", &file, &comment, i); });
    EXPECT_EQ(out, c.out) << c.what;
    EXPECT_EQ(b.read("up/GAME.ARC"), c.after.empty() ? "ARC\n" : c.after) << c.what;
    EXPECT_TRUE(b.tree("tmp/arc5").empty()) << c.what;
  }
}
