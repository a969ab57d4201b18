// The crash handler's end of a run reaches the script also where the work
// directory takes no new file: the result files there are rewritten.
#include "base/runstate.h"
#include "config/settings.h"
#include "run/resultfiles.h"
#include "support/board.h"
#include "support/unwritable.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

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
    hostinforec h;
    h.sout_status = "crash";
    h.sout_result = "x.zip";
    endcrashed(h);
    locked.reset();
    EXPECT_EQ(b.read("tmp/srun5"), "-\r\n") << lock;
    EXPECT_EQ(b.read("tmp/sout5"), "crash\r\nx.zip\r\n\r\n\r\n") << lock;
    EXPECT_EQ(b.tree("tmp"), (std::vector<std::string>{"sout5", "srun5"})) << lock; // nothing beside them
    EXPECT_EQ(lastsout().sout_result, "x.zip");
  }
}
