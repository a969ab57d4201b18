// Every child gets /dev/null as its input unless it is to read ours, and a
// child with a time limit is ended with all it started once past it.
#include "platform/process.h"
#include "support/board.h"
#include "support/pty.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::tempboard;

using testsupport::processgone;

namespace {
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

TEST(process, a_child_within_its_limit_gives_its_exit_code_and_writes_to_our_output) {
  tempboard b;
  int saved = ::dup(1);
  int fd = ::open(b.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 1);
  ::close(fd);
  platform::runoptions opt;
  opt.timelimit_s = 600;
  int rc = platform::run_program({"sh", "-c", "echo written; exit 3"}, opt);
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(rc, 3);
  EXPECT_EQ(b.read("out"), "written\n");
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
