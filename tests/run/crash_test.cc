#include "base/runstate.h"
#include "config/settings.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "run/crash.h"
#include "run/resultfiles.h"
#include "support/board.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::tempboard;

namespace {
// Runs fail in a child process whose standard output goes to out.txt in
// the board, with the crash handler installed for node 5.
struct crashcase : ::testing::Test {
  tempboard b;
  void prepare_child() {
    int fd = ::open(b.path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    ::close(fd);
    settings.tmpdir = b.path("tmp");
    runstate.node = 5;
    installcrashhandler();
    hostinforec sout;
    sout.sout_result = "x.zip";
    writesout(sout);
  }
  std::string report() { return b.read("out.txt"); }
  void expect_crash_files() {
    EXPECT_EQ(b.read("tmp/srun5"), "-\r\n");
    EXPECT_EQ(b.read("tmp/sout5"), "crash\r\nx.zip\r\n\r\n\r\n");
  }
};

int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
  return n;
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

TEST_F(crashcase, a_missing_file_reports_code_2_and_marks_the_run) {
  EXPECT_EXIT(
      {
        prepare_child();
        platform::open_read(b.path("up/none.zip"));
      },
      ::testing::ExitedWithCode(0), "");
  std::string r = report();
  EXPECT_NE(r.find("> Mulo meditation:\n> ----------------\n> meditation caused by missing file. (2 @"),
            std::string::npos) << r;
  EXPECT_NE(r.find(")\n> writing: " + b.path("tmp") + "/srun5\n> writing: " + b.path("tmp") + "/sout5\n"),
            std::string::npos) << r;
  expect_crash_files();
}

TEST_F(crashcase, a_missing_directory_reports_code_3) {
  EXPECT_EXIT(
      {
        prepare_child();
        platform::open_read(b.path("nodir/none.zip"));
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_NE(report().find("meditation caused by missing path. (3 @"), std::string::npos) << report();
}

TEST_F(crashcase, faults_give_their_codes) {
  struct { int sig; const char *text; } cases[] = {
      {SIGSEGV, "general protection fault. (216 @"}, {SIGBUS, "general protection fault. (216 @"},
      {SIGFPE, "division by zero. (200 @"},
  };
  for (auto &c : cases) {
    EXPECT_EXIT(
        {
          prepare_child();
          raise(c.sig);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_NE(report().find(c.text), std::string::npos) << report();
    expect_crash_files();
  }
}

TEST_F(crashcase, a_code_without_text_leaves_two_blanks) {
  EXPECT_EXIT(
      {
        prepare_child();
        platform::fail_code(7);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_NE(report().find("> meditation caused by  (7 @"), std::string::npos) << report();
}

TEST_F(crashcase, faults_on_two_threads_report_once) {
  EXPECT_EXIT(
      {
        prepare_child();
        std::atomic<bool> go{false};
        std::thread t = platform::start_thread([&] {
          while (!go) platform::sleep_ms(0);
          raise(SIGSEGV);
        });
        go = true;
        platform::fail_code(101);
        t.join();
      },
      ::testing::ExitedWithCode(0), "");
  std::string r = report();
  EXPECT_EQ(count(r, "> Mulo meditation:"), 1) << r;
  expect_crash_files();
}

TEST_F(crashcase, a_fault_on_a_second_thread_ends_the_process_through_the_handler) {
  EXPECT_EXIT(
      {
        prepare_child();
        std::thread t = platform::start_thread([] { raise(SIGSEGV); });
        t.join();
        for (;;) platform::sleep_ms(1000);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(count(report(), "general protection fault. (216 @"), 1) << report();
  expect_crash_files();
}

TEST_F(crashcase, a_failure_while_writing_the_result_files_ends_with_its_code) {
  b.write("tmp/srun5/blocker", ""); // srun5 is a directory: the handler cannot write it
  EXPECT_EXIT(
      {
        prepare_child();
        platform::fail_code(2);
      },
      ::testing::ExitedWithCode(5), "");
  std::string r = report();
  EXPECT_EQ(count(r, "> Mulo meditation:"), 1) << r;
  EXPECT_NE(r.find("Runtime error 5 at "), std::string::npos) << r;
}

namespace {
// Recurses until the stack runs out; the limit only keeps the compiler
// from calling it endless.
int deeper(int n, int limit) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(n);
  if (n == limit) return pad[0];
  return deeper(n + 1, limit) + pad[0];
}
} // namespace

TEST_F(crashcase, a_stack_overflow_reports_code_202) {
  EXPECT_EXIT(
      {
        prepare_child();
        deeper(0, 1 << 30);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_NE(report().find("stack overflow error. (202 @"), std::string::npos) << report();
  expect_crash_files();
}

// A fault signal sent to the process goes to a thread that can report it,
// never to the thread that writes the reports (which would wait for itself).
TEST_F(crashcase, a_fault_signal_sent_from_outside_is_reported) {
  EXPECT_EXIT(
      {
        prepare_child();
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
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_NE(report().find("general protection fault. (216 @"), std::string::npos) << report();
  expect_crash_files();
}
