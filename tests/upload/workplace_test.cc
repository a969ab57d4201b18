// The archiver and scanner steps in a work place given as a value: a
// scratch one (checkcfg's) leaves the board's work directory, the settings
// and the run's node as they were, and shows the programs' output only
// where the place says so.
#include "base/runstate.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/process.h"
#include "support/inprocess.h"
#include "upload/archcmd.h"
#include "upload/virusscan.h"

#include <gtest/gtest.h>

namespace {
struct workplacetest : testsupport::inprocess {
  int zip = 0;
  std::string archive;

  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.s_updir = b.path("up");
    settings.comspec = "/bin/sh";
    settings.runlimit = 60;
    runstate.node = 5;
    archdef a;
    a.ext = "zip";
    a.ident = "00 504b0304";
    a.unpack = "unzip -o %f";
    a.test = "unzip -t %f";
    a.pack = a.addfile = a.addcomment = "-";
    settings.archdefs = {a};
    settings.narch = zip = 1;
    b.write("src/readme.txt", "A small file.\r\n");
    archive = b.path("up/A.ZIP");
    b.mkdir("up");
    platform::runoptions in;
    in.cwd = b.path("src");
    in.nulloutput = true;
    ASSERT_EQ(platform::run_program({"zip", "-q", archive, "readme.txt"}, in), 0);
  }
};
} // namespace

TEST_F(workplacetest, a_scratch_place_takes_the_work_and_leaves_the_board_as_it_was) {
  for (bool show : {true, false}) {
    b.mkdir("scratch");
    workplace scratch{b.path("scratch"), 0, show};
    std::string out = output_of([&] { EXPECT_EQ(unpackupload(archive, zip, scratch), "") << show; });
    EXPECT_EQ(b.read("scratch/0/readme.txt"), "A small file.\r\n") << show;
    EXPECT_EQ(out.find("Archive:") != std::string::npos, show) << out;
    EXPECT_EQ(archivetest(archive, zip, scratch), 0) << show;
    EXPECT_EQ(b.tree("tmp"), std::vector<std::string>{}) << show; // no work directory, sout or staging of node 5
    EXPECT_EQ(settings.tmpdir, b.path("tmp"));
    EXPECT_EQ(runstate.node, 5);
  }
}

TEST_F(workplacetest, the_scanner_runs_over_the_places_directory_and_shows_only_where_asked) {
  settings.vprg = "/bin/sh";
  settings.vcmdline = "-c \"ls $0; echo $0/x: Test FOUND; exit 1\" %f";
  b.write("scratch/0/inside.txt", "x");
  for (bool show : {true, false}) {
    workplace scratch{b.path("scratch"), 0, show};
    scanresult r;
    std::string out = output_of([&] { r = virusscan(scratch); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.found, std::vector<std::string>{"x: Test FOUND"});
    EXPECT_EQ(out.find("inside.txt") != std::string::npos, show) << out;
    EXPECT_EQ(b.tree("tmp"), std::vector<std::string>{});
  }
}
