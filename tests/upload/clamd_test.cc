// The recommended scanner setting of the example configuration: clamdscan
// asking a real clamd that keeps the signatures loaded.
#include "support/board.h"
#include "support/clamd.h"
#include "support/pipelineboard.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

using testsupport::pipelineboard;

namespace {
// The example's commented clamdscan lines, without their ';'.
std::string examplesetting(const std::string &key) {
  std::ifstream f(std::string(KELVRA_SOURCE_DIR) + "/examples/board.sconf");
  // The leading ';' and the trailing '=' pin the match to a commented setting with exactly this
  // key: "vprg" looks for ";vprg=", which a longer key starting with the same letters does not
  // match.
  std::string line, want = ";" + key + "=";
  bool inclamd = false;
  while (std::getline(f, line)) {
    // A ";vprg=" line opens a block for one scanner and ends the block before it. Without this
    // state, vcmdline would come from the first scanner listed, whichever that is.
    if (line.rfind(";vprg=", 0) == 0) inclamd = line.find("clamdscan") != std::string::npos;
    if (inclamd && line.rfind(want, 0) == 0) return line.substr(want.size());
  }
  return {};
}

struct clamdpipeline : ::testing::Test {
  pipelineboard p;
  // Declared after p, so it is destroyed first: the daemon's object goes while the board directory
  // holding its files still exists.
  std::unique_ptr<testsupport::clamdserver> clamd;

  void SetUp() override {
    if (!testsupport::haveclamd()) GTEST_SKIP() << "clamd is not installed (clamav-daemon)";
    // The signature goes into db before the server is made on that directory, because clamd loads
    // its signatures when it starts.
    p.b.write("db/eicar.hdb", testsupport::eicar_hdb);
    p.b.mkdir("clamd");
    clamd = std::make_unique<testsupport::clamdserver>(p.b.path("clamd"), p.b.path("db"));
    ASSERT_TRUE(clamd->ready()) << clamd->log();
    std::string vprg = examplesetting("vprg"), vcmdline = examplesetting("vcmdline");
    ASSERT_FALSE(vprg.empty());
    // With --fdpass clamdscan hands clamd an open descriptor, so the daemon needs no right of its
    // own to open the board's files.
    ASSERT_NE(vcmdline.find("--fdpass"), std::string::npos) << vcmdline;
    testsupport::replace_all(vcmdline, "/srv/bbbs/kelvra/clamd.conf", clamd->conf());
    p.set("vprg", vprg);
    p.set("vcmdline", vcmdline);
  }
};
} // namespace

TEST_F(clamdpipeline, clean_infected_and_damaged_zips_get_their_verdicts) {
  p.make_zip("upload/clean.zip", {{"readme.txt", "hello"}});
  p.make_zip("upload/bad.zip", {{"eicar.com", testsupport::eicar}});
  p.make_zip("upload/broken.zip", {{"a.txt", std::string(5000, 'a')}});
  p.damage("upload/broken.zip");
  struct { const char *name; std::vector<std::string> sout; const char *lands; } cases[] = {
      {"clean.zip", {"ok", "Foo Bar", "clean.zip", ""}, "upload/clean.zip"},
      {"bad.zip", {"ok", "virus", "SysOp", ""}, "virus/bad.zip"},
      {"broken.zip", {"ok", "corrupt", "", ""}, "unknown/broken.zip"},
  };
  for (auto &c : cases) {
    auto r = p.upload(c.name);
    EXPECT_EQ(p.sout(), c.sout) << c.name << "\n" << r.out;
    EXPECT_TRUE(p.b.exists(c.lands)) << c.name;
    EXPECT_EQ(p.srun(), "-");
  }
}

// Stopped, clamd judges nothing: the upload is not the reason, so it
// waits to be checked once clamd answers again.
TEST_F(clamdpipeline, a_clamd_that_does_not_answer_leaves_the_upload_waiting) {
  clamd.reset(); // stopped: its socket is gone
  p.make_zip("upload/clean.zip", {{"readme.txt", "hello"}});
  std::string before = p.b.read("upload/clean.zip");
  auto r = p.upload("clean.zip");
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "later", "clean.zip", ""})) << r.out;
  EXPECT_EQ(p.b.read("upload/clean.zip"), before);
  EXPECT_FALSE(p.b.exists("unknown/clean.zip"));
  EXPECT_EQ(p.b.read("work/soutfilez"), "clean.zip\tFoo Bar\r\n");
  EXPECT_NE(p.b.read("work/slater-5").find("The virus scanner ended with its error code 2 before it judged a file"),
            std::string::npos) << p.b.read("work/slater-5");
  EXPECT_EQ(p.srun(), "-");
}

// clamdscan reports no count of the files it scanned: a tree is trusted as
// far as clamd reaches by default, 14 directories; a deeper one is held
// back as not checked.
TEST_F(clamdpipeline, a_tree_deeper_than_clamd_reaches_by_default_is_held_back) {
  struct { int depth; const char *verdict; } cases[] = {{14, "Foo Bar"}, {20, "corrupt"}};
  for (auto &c : cases) {
    std::string path;
    for (int i = 0; i < c.depth; ++i) path += "d/";
    p.make_zip("upload/tree.zip", {{"readme.txt", "hello"}, {path + "more.txt", "clean"}});
    auto r = p.upload("tree.zip");
    EXPECT_EQ(p.sout()[1], c.verdict) << c.depth << "\n" << r.out;
    if (std::string(c.verdict) == "corrupt") {
      EXPECT_NE(p.b.read("work/scorr-5").find("reports no count of the files it scanned, and 1 of the 3 files"),
                std::string::npos) << p.b.read("work/scorr-5");
      p.sh("rm -f unknown/tree.zip");
    } else {
      p.sh("rm -f upload/tree.zip");
    }
  }
}
