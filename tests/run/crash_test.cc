#include "base/runstate.h"
#include "config/settings.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "run/crash.h"
#include "run/resultfiles.h"
#include "support/inprocess.h"
#include "support/kelvrarun.h"
#include "support/pipelineboard.h"
#include "support/waituntil.h"
#include "support/smallfs.h"
#include "base/stop.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Runs a failing call in a child with the crash handler installed for node
// 5, after the run has written its verdict file once.
struct crashcase : testsupport::inprocess {
  static void write_a_verdict() {
    soutrecord sout;
    sout.sout_result = "x.zip";
    writesout(sout);
  }
  std::string crash(const std::function<void()> &fail) {
    return crashoutput([&] {
      write_a_verdict();
      fail();
    });
  }
  void expect_crash_files() {
    EXPECT_EQ(b.read("tmp/srun5"), "-\r\n");
    EXPECT_EQ(b.read("tmp/sout5"), "crash\r\nx.zip\r\n\r\n\r\n");
  }
};

// Recurses until the stack runs out; the limit only keeps the compiler
// from calling it endless.
int deeper(int n, int limit) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(n);
  if (n == limit) return pad[0];
  return deeper(n + 1, limit) + pad[0];
}
} // namespace

TEST(hex8, writes_eight_upper_case_digits) {
  EXPECT_EQ(hex8(0), "00000000");
  EXPECT_EQ(hex8(4294967295u), "FFFFFFFF");
  EXPECT_EQ(hex8(0x12ABC), "00012ABC");
}

TEST(errortext, knows_the_table_and_nothing_else) {
  EXPECT_EQ(errortext(2), "missing file.");
  EXPECT_EQ(errortext(216), "general protection fault.");
  EXPECT_EQ(errortext(7), "");
  EXPECT_EQ(errortext(217), "");
}

TEST(errno_code, maps_file_errors_to_the_run_time_codes) {
  struct { int err; bool writing, parent; int code; } cases[] = {
      {ENOENT, false, true, 2}, {ENOENT, false, false, 3}, {ENOTDIR, false, true, 3},
      {EMFILE, false, true, 4}, {EACCES, true, true, 5}, {EISDIR, true, true, 5},
      {EBADF, false, true, 6}, {EXDEV, true, true, 17}, {EROFS, true, true, 150},
      {ENOSPC, true, true, 101}, {EIO, false, true, 100}, {EIO, true, true, 101},
  };
  for (auto &c : cases) EXPECT_EQ(platform::errno_code(c.err, c.writing, c.parent), c.code) << c.err;
}

TEST_F(crashcase, failures_and_faults_report_their_codes_and_mark_the_run) {
  const std::string tmp = b.path("tmp");
  struct {
    const char *what;
    std::function<void()> call;
    const char *text; // what follows "meditation caused by "
  } cases[] = {
      {"missing file", [&] { platform::open_read(b.path("up/none.zip")); }, "missing file. (2 @"},
      {"missing directory", [&] { platform::open_read(b.path("nodir/none.zip")); }, "missing path. (3 @"},
      {"code without text", [] { platform::fail_code(7); }, " (7 @"}, // two blanks
      {"SIGSEGV", [] { raise(SIGSEGV); }, "general protection fault. (216 @"},
      {"SIGBUS", [] { raise(SIGBUS); }, "general protection fault. (216 @"},
      {"SIGFPE", [] { raise(SIGFPE); }, "division by zero. (200 @"},
      {"stack overflow", [] { deeper(0, 1 << 30); }, "stack overflow error. (202 @"},
  };
  for (auto &c : cases) {
    for (const char *f : {"tmp/srun5", "tmp/sout5"}) std::filesystem::remove(b.path(f)); // the last case's
    std::string r = crash(c.call);
    EXPECT_NE(r.find(std::string("> Mulo meditation:\n> ----------------\n> meditation caused by ") + c.text),
              std::string::npos) << c.what << "\n" << r;
    EXPECT_NE(r.find(")\n> writing: " + tmp + "/srun5\n> writing: " + tmp + "/sout5\n"), std::string::npos)
        << c.what << "\n" << r;
    expect_crash_files();
  }
}

TEST_F(crashcase, faults_on_two_threads_report_once) {
  std::string r = crash([] {
    std::atomic<bool> go{false};
    std::thread t = platform::start_thread([&] {
      while (!go) platform::sleep_ms(0);
      raise(SIGSEGV);
    });
    go = true;
    platform::fail_code(101);
    t.join();
  });
  EXPECT_EQ(testsupport::occurrences(r, "> Mulo meditation:"), 1u) << r;
  expect_crash_files();
}

TEST_F(crashcase, a_fault_on_a_second_thread_ends_the_process_through_the_handler) {
  std::string r = crash([] {
    std::thread t = platform::start_thread([] { raise(SIGSEGV); });
    t.join();
    for (;;) platform::sleep_ms(1000);
  });
  EXPECT_EQ(testsupport::occurrences(r, "general protection fault. (216 @"), 1u) << r;
  expect_crash_files();
}

TEST_F(crashcase, a_failure_while_writing_the_result_files_ends_with_its_code) {
  b.write("tmp/srun5/blocker", ""); // srun5 is a directory: the handler cannot write it
  settings.tmpdir = b.path("tmp");
  runstate.node = 5;
  EXPECT_EXIT(
      {
        int fd = ::open(b.path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        ::close(fd);
        installcrashhandler();
        write_a_verdict();
        platform::fail_code(2);
      },
      ::testing::ExitedWithCode(5), "");
  std::string r = b.read("out.txt");
  EXPECT_EQ(testsupport::occurrences(r, "> Mulo meditation:"), 1u) << r;
  EXPECT_NE(r.find("Runtime error 5 at "), std::string::npos) << r;
}

// A fault signal sent to the process goes to a thread that can report it,
// never to the thread that writes the reports (which would wait for itself).
TEST_F(crashcase, a_fault_signal_sent_from_outside_is_reported) {
  std::string r = crash([] {
    alarm(20); // a hang fails the test instead of stopping it
    std::atomic<bool> ready{false};
    std::thread idle = platform::start_thread([&ready] {
      ready = true;
      for (;;) pause();
    });
    while (!ready) std::this_thread::yield();
    // Only the idle thread and the reporter are left to take it.
    sigset_t faults;
    sigemptyset(&faults);
    sigaddset(&faults, SIGSEGV);
    pthread_sigmask(SIG_BLOCK, &faults, nullptr);
    kill(getpid(), SIGSEGV);
    for (;;) pause();
  });
  EXPECT_NE(r.find("general protection fault. (216 @"), std::string::npos) << r;
  expect_crash_files();
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer holds a signal back while the thread that got it waits
// for a child, until the child has ended.
constexpr bool signalsduringachild = false;
#else
constexpr bool signalsduringachild = true;
#endif

namespace {
// Runs on many nodes at once of the example board, each held in its scan
// (a scanner that waits for the file "go" in the board's root) until the
// test lets it go.
struct heldruns {
  testsupport::pipelineboard p;
  std::vector<std::unique_ptr<testsupport::kelvrarun>> runs;
  explicit heldruns(int nodes) {
    p.set("nodes", std::to_string(nodes));
    p.scanner_script("printf '%s\\r\\n' $$ >> " + p.b.path("scanners") + "\nwhile [ ! -e " + p.b.path("go") +
                     " ]; do sleep 0.05; done\nexit 0\n");
    std::string cfg = p.writeconfig();
    for (int n = 1; n <= nodes; ++n) {
      std::string node = std::to_string(n);
      p.b.write("work/sin" + node, "Foo Bar\r\n1\r\n");
      p.b.write("work/srun" + node, "run\r\n"); // as the shipped script marks it
      p.make_zip("upload/F" + node + ".ZIP", {{"readme.txt", "text of node " + node}});
      runs.push_back(std::make_unique<testsupport::kelvrarun>(
          std::vector<std::string>{node, "F" + node + ".ZIP", "sconf=" + cfg}, p.b.root()));
    }
  }
  ~heldruns() { p.b.write("go", ""); } // the scanners the runs left end too
  bool scanning(int node) const { return p.sout(node)[0] == "scanning..."; }
};
} // namespace

// A caller dropping carrier (SIGHUP) or a stop (SIGTERM) in the middle of
// the check: every run ends in order, its upload where it was.
TEST(stopsignals, many_runs_stopped_mid_run_each_end_in_order) {
  if (!signalsduringachild) GTEST_SKIP() << "signals wait for the child under ThreadSanitizer";
  const int nodes = 60;
  heldruns h(nodes);
  std::vector<std::string> zips;
  for (int n = 1; n <= nodes; ++n) zips.push_back(h.p.b.read("upload/F" + std::to_string(n) + ".ZIP"));
  for (int n = 1; n <= nodes; ++n) ASSERT_TRUE(testsupport::waituntil([&] { return h.scanning(n); })) << n;
  for (int n = 1; n <= nodes; ++n) h.runs[static_cast<size_t>(n - 1)]->signal(n % 2 ? SIGHUP : SIGTERM);
  for (int n = 1; n <= nodes; ++n) {
    std::string node = std::to_string(n);
    auto &run = *h.runs[static_cast<size_t>(n - 1)];
    int sig = n % 2 ? SIGHUP : SIGTERM;
    EXPECT_EQ(run.wait(), 128 + sig) << n << run.output();
    // The output is read beside the run: wait for it, not only for the end.
    EXPECT_TRUE(run.waitfor(std::string("Stopped by ") + (sig == SIGHUP ? "SIGHUP" : "SIGTERM") +
                            ": the upload stays where it is, unjudged.\n"))
        << run.output();
    EXPECT_EQ(h.p.b.read("work/srun" + node), "-\r\n") << n;
    EXPECT_EQ(h.p.sout(n)[0], "crash") << n;
    EXPECT_EQ(h.p.b.read("upload/F" + node + ".ZIP"), zips[static_cast<size_t>(n - 1)]) << n;
    // What it unpacked went with it.
    EXPECT_EQ(h.p.b.tree("work/" + node), std::vector<std::string>{}) << n;
  }
  // No scanner of a stopped run goes on working in its node's directory
  // (a run stopped just before its scan starts none).
  std::vector<std::string> scanners = testsupport::lines_of(h.p.b.read("scanners"));
  EXPECT_FALSE(scanners.empty());
  for (const std::string &pid : scanners)
    EXPECT_TRUE(testsupport::waituntil([&] { return ::kill(std::stoi(pid), 0) != 0; })) << pid;
}

// A signal before the run has started, while the run waits for the node:
// the script sees the end all the same.
TEST(stopsignals, a_run_stopped_before_it_started_still_ends_its_node) {
  testsupport::pipelineboard p;
  p.b.write("work/srun5", "run\r\n");
  p.b.write("upload/NOTE.TXT", "words\r\n");
  // The node is held as another run holds it: this one waits for it.
  int lock = ::open(p.b.path("work/lock-run-5").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  testsupport::kelvrarun run({"5", "NOTE.TXT", "sconf=" + p.writeconfig()}, p.b.root());
  ASSERT_TRUE(run.waitfor("is at work; waiting for it.")) << run.output();
  // Let go just before the stop: the stopped run may mark the node.
  ::close(lock);
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 128 + SIGTERM) << run.output();
  EXPECT_EQ(p.b.read("work/srun5"), "-\r\n");
  EXPECT_EQ(p.sout()[0], "crash");
}

// The work directory's disk is full and something keeps taking every
// block set free: each crashed run's marker is still rewritten to "-".
TEST(fulldisk, the_end_of_every_run_is_written_on_a_full_disk) {
  const int nodes = 30;
  testsupport::pipelineboard p;
  p.set("nodes", std::to_string(nodes));
  p.set("addcomment", "no");
  std::string cfg = p.writeconfig();
  std::string work = p.b.path("work");
  testsupport::smallfs small(work, "1m");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  for (int n = 1; n <= nodes; ++n) {
    std::string node = std::to_string(n);
    p.b.write("work/sin" + node, "Foo Bar\r\n1\r\n");
    p.b.write("work/srun" + node, "run\r\n");
    p.b.write("upload/F" + node + ".TXT", "text\r\n");
  }
  // Fills the disk, and goes on taking every block that comes free.
  std::atomic<bool> done{false};
  std::thread filler([&] {
    int fd = ::open((work + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    char block[512] = {};
    while (!done) {
      if (::write(fd, block, sizeof block) < 0) std::this_thread::yield();
    }
    ::close(fd);
  });
  ASSERT_TRUE(testsupport::waituntil([&] { return platform::free_bytes(work) < 4096; }));
  std::vector<std::unique_ptr<testsupport::kelvrarun>> runs;
  for (int n = 1; n <= nodes; ++n)
    runs.push_back(std::make_unique<testsupport::kelvrarun>(
        std::vector<std::string>{std::to_string(n), "F" + std::to_string(n) + ".TXT", "sconf=" + cfg}, p.b.root()));
  for (int n = 1; n <= nodes; ++n) {
    auto &run = *runs[static_cast<size_t>(n - 1)];
    EXPECT_EQ(run.wait(), exit_crash) << n << run.output();
    EXPECT_EQ(p.b.read("work/srun" + std::to_string(n)), "-\r\n") << n << run.output();
  }
  done = true;
  filler.join();
}

// A board made by buildcfg whose work directory is full before any node
// has run: every node's first run still leaves its "crash" in sout.
TEST(fulldisk, every_node_has_its_sout_after_a_first_run_on_a_full_disk) {
  const int nodes = 50;
  testsupport::pipelineboard p;
  p.set("nodes", std::to_string(nodes));
  p.set("addcomment", "no");
  std::string cfg = p.writeconfig();
  std::string work = p.b.path("work");
  testsupport::smallfs small(work, "1m");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  auto made = testsupport::run_kelvra({"5", "-", "buildcfg", "sconf=" + cfg}, p.b.root());
  ASSERT_EQ(made.status, 0) << made.out;
  for (int n = 1; n <= nodes; ++n) p.b.write("upload/F" + std::to_string(n) + ".TXT", "text\r\n");
  {
    int fd = ::open((work + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    ::close(fd);
  }
  std::vector<std::unique_ptr<testsupport::kelvrarun>> runs;
  for (int n = 1; n <= nodes; ++n)
    runs.push_back(std::make_unique<testsupport::kelvrarun>(
        std::vector<std::string>{std::to_string(n), "F" + std::to_string(n) + ".TXT", "sconf=" + cfg}, p.b.root()));
  for (int n = 1; n <= nodes; ++n) {
    auto &run = *runs[static_cast<size_t>(n - 1)];
    EXPECT_EQ(run.wait(), exit_crash) << n << run.output();
    EXPECT_EQ(p.b.read("work/srun" + std::to_string(n)), "-\r\n") << n << run.output();
    EXPECT_EQ(p.sout(n)[0], "crash") << n << run.output();
    EXPECT_EQ(p.b.read("upload/F" + std::to_string(n) + ".TXT"), "text\r\n") << n;
  }
}

// The report names what the failed operation was on, after its usual
// lines, and the run ends with its own status.
TEST(crashreport, names_the_path_the_failure_was_on) {
  struct { const char *what; const char *upload; const char *removedir; std::string on; } cases[] = {
      {"missing upload", "NOTHERE.ZIP", nullptr, "upload/NOTHERE.ZIP"},
      {"missing move directory", "GAME.ZIP", "files/zips", "files/zips/ (a new file there)\n"},
  };
  for (auto &c : cases) {
    testsupport::pipelineboard p;
    p.set_list("[move]", {".zip"});
    p.set_list("[movedir]", {p.b.path("files/zips")});
    p.b.mkdir("files/zips");
    p.make_zip("upload/GAME.ZIP", {{"readme.txt", "clean"}});
    if (c.removedir) p.sh(std::string("rmdir ") + c.removedir);
    auto r = p.upload(c.upload);
    EXPECT_EQ(r.status, exit_crash) << c.what << r.out;
    EXPECT_NE(r.out.find("> writing: " + p.b.path("work/sout5") + "\n> on: " + p.b.path(c.on)), std::string::npos)
        << c.what << "\n" << r.out;
  }
}
