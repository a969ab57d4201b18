// One run per node and one receiver per node, with the real kelvra where a
// second process meets the first.
#include "base/runstate.h"
#include "config/settings.h"
#include "platform/files.h"
#include "run/nodelock.h"
#include "run/resultfiles.h"
#include "support/daemonboard.h"
#include "support/inprocess.h"
#include "support/kelvrarun.h"
#include "support/pipelineboard.h"
#include "support/waituntil.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using testsupport::crlf;

namespace {
// The lock of a file held by this (the test's) process, as another run
// of kelvra holds it.
struct heldlock {
  platform::filehandle f;
  explicit heldlock(const std::string &path) : f(platform::open_append(path)) {
    platform::lock_exclusive(f);
    platform::write_at(f, "4242\r\n", 0);
  }
};

struct nodelock_ : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    runstate.node = 5;
  }
  void TearDown() override {
    noderunwait_ms = 300000;
    inprocess::TearDown();
  }
};
} // namespace

// A run on a busy node waits for the holder, leaving the holder's files
// alone, then works as always.
TEST(noderun, a_run_on_a_busy_node_waits_for_the_holder) {
  testsupport::pipelineboard p;
  p.make_zip("upload/x.zip", {{"x.txt", "hello"}});
  p.b.write("work/srun5", "run\r\n");
  p.b.write("work/sout5", "checking...\r\n");
  auto holder = std::make_unique<heldlock>(p.b.path("work/lock-run-5"));
  testsupport::kelvrarun run({"5", "x.zip", "sconf=" + p.writeconfig()}, p.b.root());
  ASSERT_TRUE(run.waitfor("node 5: another run (pid 4242) is at work; waiting for it.")) << run.output();
  EXPECT_EQ(p.b.read("work/srun5"), "run\r\n");
  EXPECT_EQ(p.b.read("work/sout5"), "checking...\r\n");
  EXPECT_FALSE(p.b.exists("work/s_out5"));
  holder.reset();
  EXPECT_EQ(run.wait(), 0) << run.output();
  EXPECT_EQ(p.srun(), "-");
  EXPECT_EQ(p.sout()[0], "ok") << run.output();
  EXPECT_EQ(p.sout()[1], "Foo Bar") << run.output();
}

// An end that comes before a run holds its node (a stop while it waits,
// a configuration error of a second run) leaves the holder's marker and
// verdict alone: they are the holder's script's.
TEST(noderun, an_end_before_the_node_is_held_leaves_the_holders_files) {
  testsupport::pipelineboard p;
  p.make_zip("upload/x.zip", {{"x.txt", "hello"}});
  p.b.write("work/srun5", "run\r\n");
  p.b.write("work/sout5", "checking...\r\n");
  heldlock holder(p.b.path("work/lock-run-5"));
  std::string conf = p.writeconfig();
  testsupport::kelvrarun waiting({"5", "x.zip", "sconf=" + conf}, p.b.root());
  ASSERT_TRUE(waiting.waitfor("waiting for it.")) << waiting.output();
  waiting.signal(SIGTERM);
  EXPECT_EQ(waiting.wait(), 128 + SIGTERM) << waiting.output();
  p.b.write("bad.sconf", p.b.read("sconf") + "[unpak-all]\r\n");
  auto bad = testsupport::run_kelvra({"5", "x.zip", "sconf=" + p.b.path("bad.sconf")}, p.b.root());
  EXPECT_EQ(bad.status, 1) << bad.out;
  EXPECT_EQ(p.b.read("work/srun5"), "run\r\n");
  EXPECT_EQ(p.b.read("work/sout5"), "checking...\r\n");
  EXPECT_TRUE(p.b.exists("upload/x.zip"));
}

// Past the bound the run checks nothing: "-" and "crash", status 1, and
// one line that says why, naming the holder.
TEST_F(nodelock_, a_run_that_waited_too_long_ends_with_crash_saying_why) {
  heldlock holder(b.path("tmp/lock-run-5"));
  noderunwait_ms = 100;
  EXPECT_EXIT(
      {
        runstart();
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(b.read("tmp/srun5"), "-\r\n");
  EXPECT_EQ(b.read("tmp/sout5"), crlf({"crash", "busy", "", ""}));
}

// One daemon and one console per node: a second says who holds the node
// and ends with 1; once the first is killed the node is free again.
TEST(receiverlock, a_second_daemon_or_console_on_the_node_is_refused) {
  testsupport::daemonboard d;
  auto first = d.start();
  std::string pid = std::to_string(first->pid());
  for (auto args : {d.args(), std::vector<std::string>{"0", "-", "nmmgr", "9", "sconf=" + d.b.path("sconf")}}) {
    testsupport::kelvrarun second(args, d.b.root());
    EXPECT_TRUE(second.waitfor("node 9: its messages are taken by another Kelvra (pid " + pid + ")"))
        << second.output();
    EXPECT_EQ(second.wait(), 1) << second.output();
  }
  first->signal(SIGKILL);
  first->wait();
  auto next = d.start();
  d.send(2, "help");
  EXPECT_EQ(d.replies(2, 4).size(), 4u);
  next->signal(SIGTERM);
  EXPECT_EQ(next->wait(), 0);
}
