#include "base/runstate.h"
#include "config/settings.h"
#include "platform/threads.h"
#include "records/laterqueue.h"
#include "support/inprocess.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using testsupport::crlf;

namespace {
struct laterqueue : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.bbsdir = b.path("bbs");
    settings.comspec = "/bin/sh";
    settings.found_cmdline = "post %a %u %f";
    settings.found_conf = "1";
    settings.found_user = "SysOp";
    runstate.node = 3;
    b.mkdir("tmp");
    b.write("bbs/post", "#!/bin/sh\n{ echo call; pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> " +
                            b.path("posts.txt") + "\n");
    std::filesystem::permissions(b.path("bbs/post"), std::filesystem::perms::owner_all);
  }
  size_t letters() const { return recordedcalls("posts.txt").size(); }
};
} // namespace

// The uploader's name is one field of the line: a tab or line end in it
// would make another name or another line of the queue.
TEST_F(laterqueue, a_line_holds_the_name_and_the_uploader_as_one_field) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(queuelater("a.zip", "Eve\tbad.zip\r\nevil.zip", "The virus scanner could not be started."));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"a.zip\tEve bad.zip  evil.zip"}));
  EXPECT_TRUE(laterwaiting());
}

// Threads queue at once as nodes do: every line in, one letter, and the
// outage's count; its end says so once, and the next outage writes again.
TEST_F(laterqueue, one_letter_an_outage_however_many_queue_at_once) {
  testing::internal::CaptureStdout();
  std::vector<std::thread> runs;
  for (int i = 0; i < 20; ++i)
    runs.emplace_back([i] { queuelater("f" + std::to_string(i) + ".zip", "U", "The scanner is down."); });
  for (auto &t : runs) t.join();
  EXPECT_EQ(letters(), 1u);
  queuelater("f7.zip", "U", "The scanner is down."); // a retry queues it again: still 20
  endoutage();
  endoutage();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "The check of uploads works again; 20 waited for it in the hold queue.\n");
  testing::internal::CaptureStdout();
  queuelater("g.zip", "U", "The scanner is down again.");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(letters(), 2u);
  std::string letter = b.read("tmp/slater-3");
  EXPECT_NE(letter.find("    The scanner is down again.\r\n"), std::string::npos) << letter;
  EXPECT_NE(letter.find("22 uploads wait there now"), std::string::npos) << letter;
}

// The upload's name is the uploader's: in the SysOp's letter its control
// bytes are escaped, so they cannot steer the reader's screen.
TEST_F(laterqueue, the_letter_escapes_control_bytes_of_the_name) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(queuelater("a\x1b[2J.zip", "U", "down"));
  testing::internal::GetCapturedStdout();
  std::string letter = b.read("tmp/slater-3");
  EXPECT_NE(letter.find("\"a\\x1b[2J.zip\""), std::string::npos) << letter;
  EXPECT_EQ(letter.find('\x1b'), std::string::npos) << letter;
}

TEST_F(laterqueue, the_hold_check_taking_the_queue_clears_the_mark) {
  testing::internal::CaptureStdout();
  queuelater("a.zip", "U", "down");
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(laterwaiting());
  laterqueuetaken();
  EXPECT_FALSE(laterwaiting());
}

TEST_F(laterqueue, a_queue_that_cannot_be_written_is_said) {
  b.mkdir("tmp/soutfilez"); // a directory in the queue's place
  EXPECT_FALSE(queuelater("a.zip", "U", "down"));
  EXPECT_FALSE(laterwaiting());
  EXPECT_EQ(letters(), 0u);
}
