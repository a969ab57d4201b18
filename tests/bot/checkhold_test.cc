#include "bot/checkhold.h"
#include "base/textfile.h"
#include "base/runstate.h"
#include "config/settings.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "support/inprocess.h"
#include "support/waituntil.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using testsupport::crlf;

namespace {
struct checkhold_ : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.binpath = b.path("bin");
    settings.s_updir = b.path("up");
    settings.node = 9; // the bot's node
    runstate.sconf = b.path("board.sconf");
    // The stand-in kelvra records its current directory, its arguments and
    // the uploader its node's user information names, and adds a line to
    // the queue as the board's script might meanwhile. While the file
    // "gate" exists it waits (at most about ten seconds). It judges every
    // file but one whose name holds "broken".
    b.write("bin/kelvra",
            "#!/bin/sh\n"
            "{ echo call; pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; head -n 1 " + b.path("tmp/sin9") +
                " | tr -d '\\r'; } >> " + b.path("calls.txt") + "\n"
            "printf 'late.zip\\r\\n' >> " + b.path("tmp/soutfilez") + "\n"
            "n=0; while [ -f " + b.path("gate") + " ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n"
            "case \"$2\" in *broken*) printf 'crash\\r\\n' > " + b.path("tmp/sout9") + "; exit 1;; esac\n"
            "printf 'ok\\r\\nFooBar\\r\\n' > " + b.path("tmp/sout9") + "\n");
    std::filesystem::permissions(b.path("bin/kelvra"), std::filesystem::perms::owner_all);
    holdgrace_ms = 20;
    // Never this test program itself.
    holdprogram = b.path("bin/kelvra");
  }
  void TearDown() override {
    std::filesystem::remove(b.path("gate"));
    platform::stopworker(w);
    holdgrace_ms = 2000;
    holdprogram.clear();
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
  // What the runs left in tmp beside the queue: the hold node's files.
  std::vector<std::string> queuefiles() const {
    std::vector<std::string> names;
    for (auto &n : b.tree("tmp"))
      if (n != "sin9" && n != "sout9") names.push_back(n);
    return names;
  }
  platform::worker w;
};
} // namespace

// On the bot's node, by the program given (this process's own outside
// tests) with the daemon's configuration, the uploader a line names in the
// node's user information.
TEST_F(checkhold_, every_queued_file_gets_a_run_of_its_own) {
  b.write("tmp/soutfilez", crlf({"x.zip\tAnna Bell", "y.arj"}));
  std::string up = b.path("up");
  EXPECT_EQ(checkonthread(), "Files: 2. \n"
                             "file: " + up + "/x.zip\n"
                             "file: " + up + "/y.arj\n"
                             "done.\n");
  std::string bin = std::filesystem::canonical(b.path("bin")).string();
  std::string sconf = "sconf=" + b.path("board.sconf");
  EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{
                         {bin, "9", up + "/x.zip", sconf, "Anna Bell"},
                         {bin, "9", up + "/y.arj", sconf, "unknown uploader"},
                     }));
  EXPECT_EQ(b.read("tmp/sin9"), crlf({"unknown uploader", "-"})); // no progress messages
  // Lines the board's script added while the check worked wait for the next.
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"late.zip", "late.zip"}));
  EXPECT_EQ(platform::current_dir(), startdir); // the runs got their directory alone
}

// A caller chose the queued names: their control bytes reach the daemon's
// output as '?', and the run gets the name as it is on disk.
TEST_F(checkhold_, queued_names_are_shown_without_their_control_bytes) {
  const std::string name = "A\x1b]0;owned\x07\x9b" "2J\b.zip";
  b.write("tmp/soutfilez", crlf({name + "\tEvil\x1b[2J", "\x1b[5m"}));
  std::string up = b.path("up");
  EXPECT_EQ(checkonthread(), "Files: 2. \n"
                             "file: " + up + "/A?]0;owned?\x9b" "2J?.zip\n"
                             "file: " + up + "/?[5m\n"
                             "done.\n");
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0][2], up + "/" + name);
}

// The runs' debug traces reach the daemon's output only when the daemon
// itself was asked for its own.
TEST_F(checkhold_, the_runs_are_as_verbose_as_the_daemon) {
  struct { bool verbose, verbose2; std::vector<std::string> flag; } cases[] = {
      {false, false, {}}, {true, false, {"--verbose"}}, {true, true, {"--verbose2"}}};
  std::string bin = std::filesystem::canonical(b.path("bin")).string();
  std::string up = b.path("up"), sconf = "sconf=" + b.path("board.sconf");
  size_t seen = 0;
  for (auto &c : cases) {
    runstate.verbose = c.verbose;
    runstate.verbose2 = c.verbose2;
    b.write("tmp/soutfilez", crlf({"x.zip"}));
    checkonthread();
    std::vector<std::string> want = {bin, "9", up + "/x.zip"};
    want.insert(want.end(), c.flag.begin(), c.flag.end());
    want.push_back(sconf);
    want.push_back("unknown uploader");
    auto all = calls();
    ASSERT_EQ(all.size(), ++seen);
    EXPECT_EQ(all.back(), want) << c.verbose << c.verbose2;
  }
}

// A queue is emptied only of files that were judged: a run that judged
// nothing (a crash, a configuration error, a program that cannot start)
// leaves its line queued; only a file that is gone leaves unjudged.
TEST_F(checkhold_, a_file_whose_run_judged_nothing_stays_queued) {
  b.write("up/broken.zip", "x");
  b.write("tmp/soutfilez", crlf({"broken.zip", "gone-broken.zip", "fine.zip"}));
  std::string up = b.path("up");
  EXPECT_EQ(checkonthread(), "Files: 3. \n"
                             "file: " + up + "/broken.zip\n"
                             "file: " + up + "/broken.zip: not checked (status 1); it stays in the queue.\n"
                             "file: " + up + "/gone-broken.zip\n"
                             "file: " + up + "/gone-broken.zip: no such file; it leaves the queue.\n"
                             "file: " + up + "/fine.zip\n"
                             "done.\n");
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"late.zip", "late.zip", "late.zip", "broken.zip"}));

  holdprogram = b.path("bin/missing");
  b.write("tmp/soutfilez", crlf({"broken.zip"}));
  EXPECT_EQ(checkonthread(), "Files: 1. \n"
                             "file: " + up + "/broken.zip\n"
                             "file: " + up + "/broken.zip: not checked (status 127); it stays in the queue.\n"
                             "done.\n");
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"broken.zip"}));
}

TEST_F(checkhold_, empty_lines_count_and_names_stay_one_argument) {
  // The stand-in runs in binpath: a shell there would make bin/pwned.
  b.write("tmp/soutfilez", "a b.zip\r\n\r\n$(touch pwned).zip\n");
  std::string up = b.path("up");
  EXPECT_EQ(checkonthread(), "Files: 3. \n"
                             "file: " + up + "/a b.zip\n"
                             "file: " + up + "/\n"
                             "file: " + up + "/$(touch pwned).zip\n"
                             "done.\n");
  auto got = calls();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0][2], up + "/a b.zip");
  EXPECT_EQ(got[1][2], up + "/");
  EXPECT_EQ(got[2][2], up + "/$(touch pwned).zip");
  EXPECT_FALSE(b.exists("bin/pwned"));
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
  // The rest goes back after what the script added meanwhile.
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"late.zip", "y.arj", "z.lzh"}));
  // The next check takes them up.
  std::string out = checkonthread();
  EXPECT_EQ(out.substr(0, out.find('\n')), "Files: 3. ");
  EXPECT_EQ(calls().size(), 4u);
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"late.zip", "late.zip", "late.zip"}));
}

// Once the writers that had the queue open are done, a last line without
// its line end is a whole name.
TEST_F(checkhold_, a_last_line_without_its_line_end_is_checked) {
  struct testcase {
    std::string queue;
    std::string runs; // the output after "Files: N. "
  };
  std::string up = b.path("up");
  for (const testcase &c : std::vector<testcase>{
           {"a.zip\r\npart", "Files: 2. \nfile: " + up + "/a.zip\nfile: " + up + "/part\n"},
           {"part", "Files: 1. \nfile: " + up + "/part\n"},
           {"a.zip\r\n\x1a", "Files: 1. \nfile: " + up + "/a.zip\n"},
       }) {
    SCOPED_TRACE(c.queue);
    b.write("tmp/soutfilez", c.queue);
    EXPECT_EQ(checkonthread(), c.runs + "done.\n");
    std::filesystem::remove(b.path("tmp/soutfilez"));
  }
}

// A writer of the script that opened soutfilez just before the check took
// it writes into the taken file. The check waits while the writer holds it
// open, and the line gets its run.
TEST_F(checkhold_, a_line_written_late_into_the_taken_queue_is_checked) {
  b.write("tmp/soutfilez", crlf({"x.zip"}));
  platform::filehandle late = platform::open_append(b.path("tmp/soutfilez"));
  testing::internal::CaptureStdout();
  startcheckhold(w);
  // The check has taken the queue: the name is free again.
  EXPECT_TRUE(testsupport::waituntil([&] { return !b.exists("tmp/soutfilez"); }));
  platform::sleep_ms(200); // well past the grace period
  EXPECT_TRUE(calls().empty());
  platform::append_whole(late, "held.zip\r\n");
  late.close();
  platform::joinworker(w);
  std::string up = b.path("up");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Files: 2. \nfile: " + up + "/x.zip\nfile: " + up + "/held.zip\ndone.\n");
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"late.zip", "late.zip"}));
  EXPECT_EQ(queuefiles(), std::vector<std::string>{"soutfilez"});
}

// A check that ended without putting its files back left them beside the
// queue: the next check runs their lines first. One still held open for
// writing is a check of another process at work and stays as it is.
TEST_F(checkhold_, what_a_check_left_behind_comes_first_unless_one_is_at_work) {
  b.write("tmp/.soutfilez.4000001", crlf({"old.zip"}));
  b.write("tmp/.soutfilez.4000002", crlf({"busy.zip"}));
  platform::filehandle atwork = platform::open_append(b.path("tmp/.soutfilez.4000002"));
  b.write("tmp/soutfilez", crlf({"new.zip"}));
  std::string up = b.path("up");
  EXPECT_EQ(checkonthread(), "Files: 2. \n"
                             "file: " + up + "/old.zip\n"
                             "file: " + up + "/new.zip\n"
                             "done.\n");
  EXPECT_EQ(queuefiles(), (std::vector<std::string>{".soutfilez.4000002", "soutfilez"}));
  EXPECT_EQ(b.read("tmp/.soutfilez.4000002"), crlf({"busy.zip"}));
  EXPECT_EQ(b.read("tmp/soutfilez"), crlf({"late.zip", "late.zip"}));
}

// The board's script appends a line at any moment, one write each, also
// while a check takes its lines out of the queue: every line it wrote has
// had exactly one run or is still queued.
TEST_F(checkhold_, lines_appended_during_checks_are_run_once_or_stay_queued) {
  b.write("bin/kelvra", "#!/bin/sh\nprintf '%s\\n' \"$2\" >> " + b.path("runs.txt") + "\n"
                       "printf 'ok\\r\\n' > " + b.path("tmp/sout9") + "\n");
  std::filesystem::permissions(b.path("bin/kelvra"), std::filesystem::perms::owner_all);
  std::string queue = b.path("tmp/soutfilez");
  // A bounded number of lines, so the runs always catch up with them.
  constexpr int lines = 1000;
  std::atomic<int> appended{0};
  std::atomic<bool> written{false};
  platform::worker script;
  platform::startworker(script, [&](platform::stopsignal &stop) {
    for (int n = 0; n < lines && !stop.requested(); ++n) {
      if (platform::append_once(queue, "f" + std::to_string(n) + ".zip\r\n")) ++appended;
      stop.wait_ms(1);
    }
    written = true;
  });
  int checks = 0;
  output_of([&] {
    while (!written.load() || checks < 50) {
      startcheckhold(w);
      platform::joinworker(w);
      ++checks;
    }
  });
  platform::stopworker(script);
  ASSERT_EQ(appended.load(), lines);

  std::map<std::string, int> seen;
  for (auto &run : textlines(b.read("runs.txt"))) ++seen[run.substr(run.rfind('/') + 1)];
  for (auto &line : textlines(b.read("tmp/soutfilez"))) ++seen[line];
  std::vector<std::string> lost, twice;
  for (int n = 0; n < lines; ++n) {
    std::string name = "f" + std::to_string(n) + ".zip";
    auto it = seen.find(name);
    if (it == seen.end()) lost.push_back(name);
    else if (it->second > 1) twice.push_back(name);
    if (it != seen.end()) seen.erase(it);
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << lines << " lines lost in " << checks
                            << " checks, the first " << lost.front();
  EXPECT_TRUE(twice.empty()) << twice.size() << " lines run or queued twice, the first " << twice.front();
  EXPECT_TRUE(seen.empty()) << "lines nobody wrote: " << seen.begin()->first;
  // Nothing of the checks is left beside the queue.
  for (auto &name : queuefiles()) EXPECT_EQ(name, "soutfilez");
}

// A queue line names a file of the upload directory: a path, "." or ".."
// is refused with a line, leaves the queue and starts no run.
TEST_F(checkhold_, a_line_naming_a_path_is_refused) {
  b.write("tmp/soutfilez", crlf({"../secret.txt", "/etc/passwd\tEve", "sub/x.zip", "..", ".", "ok.zip"}));
  std::string up = b.path("up");
  const std::string why = ": refused: a queue line names a file of the upload directory; it leaves the queue.\n";
  EXPECT_EQ(checkonthread(), "Files: 6. \n"
                             "file: ../secret.txt" + why + "file: /etc/passwd" + why + "file: sub/x.zip" + why +
                             "file: .." + why + "file: ." + why + "file: " + up + "/ok.zip\ndone.\n");
  auto got = calls();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][2], up + "/ok.zip");
  EXPECT_EQ(queuefiles(), (std::vector<std::string>{"soutfilez"}));
  EXPECT_EQ(b.read("tmp/soutfilez"), "late.zip\r\n"); // only what the stand-in added
}
