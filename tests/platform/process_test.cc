// Every child gets /dev/null as its input unless it is to read ours, and a
// child with a time limit is ended with all it started once past it.
#include "platform/dirs.h"
#include "platform/process.h"
#include "support/board.h"
#include "support/inprocess.h"
#include "support/pty.h"

#include <csignal>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using testsupport::tempboard;

using testsupport::processgone;

namespace {
// The three ways a child starts: by posix_spawn (0), and by our own start
// for a size limit (1) or a confinement (2).
void startway(platform::runoptions &opt, int how, const tempboard &b) {
  if (how == 1) opt.growth = {b.path("fill"), 1 << 20};
  if (how == 2) opt.confined = true, opt.writable = {b.root()};
}

int readint(const std::string &path) {
  std::ifstream f(path);
  int v = 0;
  f >> v;
  return v;
}
} // namespace

TEST(process, a_child_reads_dev_null_unless_it_is_to_read_ours) {
  tempboard b;
  testsupport::openstdin in;
  // Would wait for ever on the open pipe.
  EXPECT_EQ(platform::run_program({"sh", "-c", "cat > '" + b.path("got") + "'"}), 0);
  EXPECT_EQ(b.read("got"), "");
  platform::runoptions own;
  own.ownstdin = true;
  in.type("typed\n");
  EXPECT_EQ(platform::run_program({"sh", "-c", "read line; echo \"$line\" > '" + b.path("got") + "'"}, own), 0);
  EXPECT_EQ(b.read("got"), "typed\n");
}

// The work given to do meanwhile runs while the child does: this child
// waits for what it does. With and without a time limit (the two waits).
TEST(process, meanwhile_runs_once_the_child_has_started_before_the_wait) {
  tempboard b;
  for (int limit : {0, 20}) {
    platform::runoptions opt;
    opt.timelimit_s = limit;
    int runs = 0;
    opt.meanwhile = [&] {
      ++runs;
      b.write("go", "");
    };
    std::string wait = "until [ -e '" + b.path("go") + "' ]; do sleep 0.01; done; exit 7";
    EXPECT_EQ(platform::run_program({"sh", "-c", wait}, opt), 7) << limit;
    EXPECT_EQ(runs, 1) << limit;
    std::filesystem::remove(b.path("go"));
  }
}

TEST(process, a_child_past_its_time_limit_is_ended_with_all_it_started) {
  tempboard b;
  platform::runoptions opt;
  opt.timelimit_s = 1;
  struct { const char *what, *script; } cases[] = {
      {"sleeps", "sleep 120 & echo $! > bg; echo $$ > me; sleep 120"},
      {"ignores TERM", "trap '' TERM; sleep 120 & echo $! > bg; echo $$ > me; wait"},
  };
  for (auto &c : cases) {
    opt.cwd = b.root();
    EXPECT_EQ(platform::run_program({"sh", "-c", c.script}, opt), platform::timedout) << c.what;
    EXPECT_TRUE(processgone(readint(b.path("me")))) << c.what;
    EXPECT_TRUE(processgone(readint(b.path("bg")))) << c.what; // its own child too
  }
}

using processoutput = testsupport::inprocess;

TEST_F(processoutput, a_child_within_its_limit_gives_its_exit_code_and_writes_to_our_output) {
  platform::runoptions opt;
  opt.timelimit_s = 600;
  int rc = -1;
  std::string out = output_of([&] { rc = platform::run_program({"sh", "-c", "echo written; exit 3"}, opt); });
  EXPECT_EQ(rc, 3);
  EXPECT_EQ(out, "written\n");
  EXPECT_EQ(platform::run_program({"no-such-program-for-kelvra"}, opt), 127);
}

// On a terminal that stops background writers (TOSTOP), a limited child
// still writes to it, and a child that is to read our input reads what is
// typed there.
TEST(process, on_a_terminal_a_limited_child_writes_and_our_own_child_reads) {
  testsupport::ptychild child([] {
    termios t{};
    tcgetattr(0, &t);
    t.c_lflag |= TOSTOP;
    tcsetattr(0, TCSANOW, &t);
    platform::runoptions limited;
    limited.timelimit_s = 600;
    if (platform::run_program({"sh", "-c", "echo limited-wrote"}, limited) != 0) _exit(3);
    platform::runoptions own;
    own.ownstdin = true;
    if (platform::run_program({"sh", "-c", "read line; echo \"got-$line\""}, own) != 0) _exit(4);
  });
  EXPECT_TRUE(child.waitfor("limited-wrote")) << child.output();
  child.type("typed\n");
  EXPECT_TRUE(child.waitfor("got-typed")) << child.output();
  EXPECT_EQ(child.wait(), 0);
}

// A limited child leads a process group of its own, to be ended with all
// it started; where there is a terminal, a session of its own too, so it
// can neither read the terminal nor wait for it. The group and session
// as the kernel shows them.
TEST(process, a_limited_child_leads_a_group_and_on_a_terminal_a_session) {
  tempboard b;
  std::string ids = b.path("ids");
  auto runlimited = [ids] {
    platform::runoptions limited;
    limited.timelimit_s = 600;
    // /proc/PID/stat after the name: state, parent, group, session.
    std::string script = "set -- $(sed 's/.*) //' /proc/$$/stat); echo \"$$ $3 $4\" > '" + ids + "'";
    _exit(platform::run_program({"sh", "-c", script}, limited));
  };
  auto readids = [&] {
    std::istringstream in(b.read("ids"));
    long pid = 0, group = 0, session = 0;
    in >> pid >> group >> session;
    return std::array<long, 3>{pid, group, session};
  };
  testsupport::ptychild onterminal(runlimited);
  EXPECT_EQ(onterminal.wait(), 0);
  auto t = readids();
  EXPECT_TRUE(t[0] > 0 && t[1] == t[0] && t[2] == t[0]) << b.read("ids");
  pid_t caller = fork();
  if (caller == 0) {
    ::setsid(); // a session with no terminal
    runlimited();
  }
  int status = 0;
  ASSERT_EQ(waitpid(caller, &status, 0), caller);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto n = readids();
  EXPECT_TRUE(n[0] > 0 && n[1] == n[0] && n[2] == caller) << b.read("ids") << " " << caller;
}

// A watched directory stops growing at its bound: the child is ended with
// all it started, and no file it wrote is larger than the room there was.
TEST(process, a_child_that_fills_its_directory_past_the_bound_is_ended) {
  constexpr int64_t mib = 1024 * 1024;
  struct { const char *what, *before, *script; int want; int64_t most; } cases[] = {
      {"one large file", nullptr, "echo $$ > ../me; head -c 200M /dev/zero > big", platform::overlimit, 8 * mib},
      {"many small files", nullptr,
       "echo $$ > ../me; i=0; while [ $i -lt 400 ]; do head -c 1M /dev/zero > f$i; i=$((i+1)); done",
       // A loaded machine may let several files land between two looks.
       platform::overlimit, 64 * mib},
      {"with what was there", "head -c 6M /dev/zero > old", "head -c 3M /dev/zero > new", platform::overlimit, 8 * mib},
      {"at the bound before", "head -c 8M /dev/zero > old", "touch ../started", platform::overlimit, 8 * mib},
      {"within the bound", nullptr, "head -c 1M /dev/zero > small; exit 3", 3, 1 * mib},
      // Its writes pass the bound in all, its tree never does: a look at
      // what it wrote is only a reason to measure the tree.
      {"one file written over and over", nullptr,
       "i=0; while [ $i -lt 24 ]; do head -c 1M /dev/zero > f; i=$((i+1)); done; exit 4", 4, 1 * mib},
  };
  for (auto &c : cases) {
    tempboard b;
    b.mkdir("dir");
    platform::runoptions opt;
    opt.cwd = b.path("dir");
    if (c.before) {
      ASSERT_EQ(platform::run_program({"sh", "-c", c.before}, opt), 0);
    }
    opt.growth = {b.path("dir"), 8 * mib};
    EXPECT_EQ(platform::run_program({"sh", "-c", c.script}, opt), c.want) << c.what;
    // The blocks a file takes may run a few past its bytes for a while
    // (ext4 allocates ahead while it writes).
    EXPECT_LE(platform::tree_bytes(b.path("dir")), c.most + 64 * 1024) << c.what;
    EXPECT_FALSE(b.exists("started")) << c.what;
    if (b.exists("me")) {
      EXPECT_TRUE(processgone(readint(b.path("me")))) << c.what;
    }
  }
  tempboard b;
  platform::runoptions opt;
  opt.growth = {b.root(), 8 * mib};
  bool started = true;
  EXPECT_EQ(platform::run_program({"no-such-program-for-kelvra"}, opt, &started), 127);
  EXPECT_FALSE(started);
}

// Where a small file system can be mounted: a child that fills it up is
// ended, and what it left is not taken for its whole work.
TEST(process, a_child_that_fills_the_disk_of_its_directory_gives_nospace) {
  tempboard b;
  b.mkdir("small");
  if (::mount("tmpfs", b.path("small").c_str(), "tmpfs", 0, "size=4m") != 0) GTEST_SKIP() << "no tmpfs can be mounted";
  platform::runoptions opt;
  opt.cwd = b.path("small");
  opt.growth = {b.path("small"), 0};
  int rc = platform::run_program({"sh", "-c", "head -c 16M /dev/zero > big; exit 0"}, opt);
  ::umount2(b.path("small").c_str(), MNT_DETACH);
  EXPECT_EQ(rc, platform::nospace);
}

// Both ways of starting a child: by posix_spawn, and by the start of our
// own a size limit or a confinement needs, which borrows our memory until
// the program runs.
TEST(process, a_child_gets_the_default_actions_of_the_signals_we_ignore_however_it_starts) {
  tempboard b;
  b.mkdir("fill");
  auto old = ::signal(SIGPIPE, SIG_IGN);
  auto oldfsize = ::signal(SIGXFSZ, SIG_IGN);
  for (int how = 0; how < 3; ++how) {
    platform::runoptions opt;
    startway(opt, how, b);
    b.write("traps", "unread");
    int rc = platform::run_program({"sh", "-c", "trap > '" + b.path("traps") + "'"}, opt);
    EXPECT_EQ(rc, 0) << how;
    EXPECT_EQ(b.read("traps").find("PIPE"), std::string::npos) << how << ": " << b.read("traps");
    EXPECT_EQ(b.read("traps").find("XFSZ"), std::string::npos) << how << ": " << b.read("traps");
    EXPECT_EQ(b.read("traps").find("unread"), std::string::npos) << how;
  }
  ::signal(SIGPIPE, old);
  ::signal(SIGXFSZ, oldfsize);
}

TEST(process, a_child_that_cannot_start_is_not_started_however_it_starts) {
  tempboard b;
  b.mkdir("fill");
  struct startcase {
    const char *program, *input;
  };
  for (int how = 0; how < 3; ++how)
    for (startcase c : {startcase{"no-such-program-here", ""}, {"cat", "no-such-input"}}) {
      platform::runoptions opt;
      opt.inputfile = c.input;
      opt.cwd = b.root();
      startway(opt, how, b);
      bool started = true;
      EXPECT_EQ(platform::run_program({c.program}, opt, &started), 127) << how << " " << c.program;
      EXPECT_FALSE(started) << how << " " << c.program;
    }
}

// What a child reports on its output and its error comes back in order,
// all of it, however it starts and however it ends (here: past its time
// limit), and no file of it is left in any directory.
TEST(process, a_child_s_output_comes_back_whole_and_leaves_no_file_however_it_starts) {
  tempboard b;
  b.mkdir("fill");
  std::vector<std::string> before = b.tree("");
  std::string many(200000, 'x'); // more than a pipe holds
  for (int how = 0; how < 3; ++how)
    for (bool timedout : {false, true}) {
      platform::runoptions opt;
      opt.cwd = b.root();
      startway(opt, how, b);
      std::string out = "stale";
      opt.output = &out;
      if (timedout) opt.timelimit_s = 1;
      std::string script = "echo one; echo two >&2; head -c 200000 /dev/zero | tr '\\0' x; echo; " +
                           std::string(timedout ? "exec sleep 30" : "exit 3");
      int rc = platform::run_program({"sh", "-c", script}, opt);
      EXPECT_EQ(rc, timedout ? platform::timedout : 3) << how;
      EXPECT_EQ(out, "one\ntwo\n" + many + "\n") << how << " " << timedout;
    }
  EXPECT_EQ(b.tree(""), before);
}

// One description of the child, whichever way starts it: its directory,
// its input read from a file named from that directory, its environment
// and its process group.
TEST(process, a_child_gets_its_directory_input_environment_and_group_however_it_starts) {
  tempboard b;
  b.mkdir("fill");
  b.write("work/in.txt", "the input\n");
  for (int how = 0; how < 3; ++how)
    for (bool group : {false, true}) {
      platform::runoptions opt;
      opt.cwd = b.path("work");
      opt.inputfile = "in.txt";
      opt.setenv = {"KELVRA_TEST_X=seen"};
      opt.owngroup = group;
      startway(opt, how, b);
      std::string script = "{ pwd; cat; echo \"$KELVRA_TEST_X\"; set -- $(cat /proc/$$/stat);"
                           " [ \"$5\" = \"$$\" ] && echo leader || echo member; } > '" + b.path("report") + "'";
      ASSERT_EQ(platform::run_program({"sh", "-c", script}, opt), 0) << how;
      // A watched child (1) leads a group of its own anyway.
      std::string role = group || how == 1 ? "leader" : "member";
      EXPECT_EQ(b.read("report"), b.path("work") + "\nthe input\nseen\n" + role + "\n") << how << " " << group;
    }
}
