// The daily hold check keeps the index of the board's files current when
// the duplicate check is on, on the check's own worker.
#include "base/runstate.h"
#include "config/settings.h"
#include "dailyrun.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {
struct dailyindex : dailyrun {
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.bbsdir = b.path("bbs");
    settings.binpath = b.path("bin");
    settings.s_updir = b.path("up");
    settings.dupedb = b.path("bbs/dupes.db");
    b.mkdir("tmp");
    b.write("bbs/filedirg.000", "FILES " + b.path("files") + " @rw\r\n");
    b.write("files/a.zip", "first");
    b.write("files/b.zip", "second");
    b.write("up/c.zip", "third");
    runstate.sconf = b.config("[main]\nvprg=x\n\n[updir]\n" + b.path("up") + "\n");
  }
};
} // namespace

TEST_F(dailyindex, after_the_queue_the_areas_are_walked_and_only_what_changed_is_hashed) {
  settings.dupecheck = dupemode::content;
  EXPECT_EQ(daily(), "No files in check hold.\ndone.\ndupeindex: 3 files, 3 hashed, 0 gone.\n");
  std::remove(b.path("files/a.zip").c_str());
  b.write("up/d.zip", "fourth");
  // a.zip is gone and d.zip is new: b, c and d make 3 files, and only d is hashed, since b and c
  // are unchanged.
  EXPECT_EQ(daily(), "No files in check hold.\ndone.\ndupeindex: 3 files, 1 hashed, 1 gone.\n");
}

TEST_F(dailyindex, without_the_duplicate_check_no_index_is_made) {
  // The test leaves dupecheck alone, so it relies on the setting being off by default; the dupedb
  // path from SetUp alone creates nothing.
  EXPECT_EQ(daily(), "No files in check hold.\ndone.\n");
  EXPECT_FALSE(b.exists("bbs/dupes.db"));
}
