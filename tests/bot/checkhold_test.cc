#include "bot/checkhold.h"
#include "config/settings.h"
#include "platform/dirs.h"
#include "platform/threads.h"
#include "support/inprocess.h"

#include <filesystem>
#include <gtest/gtest.h>

using testsupport::crlf;

namespace {
struct checkhold_ : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.binpath = b.path("bin");
    settings.s_updir = b.path("up");
    // The stand-in kelvra records its current directory and arguments, and
    // adds a line to the queue as the board's script might meanwhile. While
    // the file "gate" exists it waits (at most about ten seconds).
    b.write("bin/kelvra",
            "#!/bin/sh\n"
            "{ echo call; pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> " +
                b.path("calls.txt") + "\n"
            "[ -f " + b.path("tmp/soutfilez") + " ] && printf 'late.zip\\r\\n' >> " +
                b.path("tmp/soutfilez") + "\n"
            "n=0; while [ -f " + b.path("gate") + " ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n"
            "exit 3\n");
    std::filesystem::permissions(b.path("bin/kelvra"), std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    std::filesystem::remove(b.path("gate"));
    platform::stopworker(w);
    inprocess::TearDown();
  }
  std::vector<std::vector<std::string>> calls() const { return recordedcalls("calls.txt"); }
  void waitforcalls(size_t n) const {
    for (int i = 0; i < 6000 && calls().size() < n; ++i) platform::sleep_ms(10);
    ASSERT_EQ(calls().size(), n);
  }
  // The check on its worker, as the answer daemon starts it.
  std::string checkonthread() {
    testing::internal::CaptureStdout();
    startcheckhold(w);
    platform::joinworker(w);
    return testing::internal::GetCapturedStdout();
  }
  platform::worker w;
};
} // namespace

TEST_F(checkhold_, every_queued_file_gets_a_run_of_its_own) {
  b.write("tmp/soutfilez", crlf({"x.zip", "y.arj"}));
  std::string up = b.path("up");
  EXPECT_EQ(checkonthread(), "Files: 2. \n"
                             "file: " + up + "/x.zip\n"
                             "file: " + up + "/y.arj\n"
                             "done.\n");
  std::string bin = std::filesystem::canonical(b.path("bin")).string();
  EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{
                         {bin, "1", up + "/x.zip", "--verbose"},
                         {bin, "1", up + "/y.arj", "--verbose"},
                     }));
  // Lines the board's script added while the check worked wait for the next.
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"late.zip", "late.zip"}));
  EXPECT_EQ(platform::current_dir(), startdir); // the runs got their directory alone
}

TEST_F(checkhold_, empty_lines_count_and_names_stay_one_argument) {
  b.write("tmp/soutfilez", "a b.zip\r\n\r\n$(touch " + b.path("pwned") + ").zip\n");
  std::string up = b.path("up");
  EXPECT_EQ(checkonthread(), "Files: 3. \n"
                             "file: " + up + "/a b.zip\n"
                             "file: " + up + "/\n"
                             "file: " + up + "/$(touch " + b.path("pwned") + ").zip\n"
                             "done.\n");
  auto got = calls();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0][2], up + "/a b.zip");
  EXPECT_EQ(got[1][2], up + "/");
  EXPECT_EQ(got[2][2], up + "/$(touch " + b.path("pwned") + ").zip");
  EXPECT_FALSE(b.exists("pwned"));
}

TEST_F(checkhold_, no_queue_file_no_runs) {
  EXPECT_EQ(checkonthread(), "No files in check hold.\ndone.\n");
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(b.exists("tmp/soutfilez"));
}

TEST_F(checkhold_, a_second_check_leaves_the_queue_to_the_running_one) {
  b.write("tmp/soutfilez", crlf({"x.zip"}));
  b.write("gate", "");
  testing::internal::CaptureStdout();
  startcheckhold(w);
  waitforcalls(1);
  startcheckhold(w); // while the first waits on its child
  std::filesystem::remove(b.path("gate"));
  platform::joinworker(w);
  std::string up = b.path("up");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Files: 1. \n"
                                                    "file: " + up + "/x.zip\n"
                                                    "Check hold already running.\n"
                                                    "done.\n");
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"late.zip"})); // added during the run
  // Once the first is done, the next check runs normally.
  EXPECT_EQ(checkonthread(), "Files: 1. \nfile: " + up + "/late.zip\ndone.\n");
}

// A stop lets the run under way finish and starts no other; what has not
// had its run stays queued, the lines added meanwhile with it.
TEST_F(checkhold_, a_stop_waits_for_the_run_and_keeps_the_rest_queued) {
  b.write("tmp/soutfilez", crlf({"x.zip", "y.arj", "z.lzh"}));
  b.write("gate", "");
  testing::internal::CaptureStdout();
  startcheckhold(w);
  waitforcalls(1);
  w.stop.request();
  std::filesystem::remove(b.path("gate"));
  platform::joinworker(w);
  std::string up = b.path("up");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Files: 3. \n"
                                                    "file: " + up + "/x.zip\n"
                                                    "Hold check stopped: 3 files stay in the queue.\n");
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"y.arj", "z.lzh", "late.zip"}));
  // The next check takes them up.
  std::string out = checkonthread();
  EXPECT_EQ(out.substr(0, out.find('\n')), "Files: 3. ");
  EXPECT_EQ(calls().size(), 4u);
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"late.zip", "late.zip", "late.zip"}));
}
