// Installing the program the way Debian software is installed: the files
// cmake --install puts in place, the Debian package cpack builds, the
// manual page and the service unit.
#include "support/board.h"
#include "support/daemonboard.h"
#include "support/waituntil.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using testsupport::tempboard;

namespace {
// Output (standard output and error) and status of a shell command.
struct shellrun {
  int status = -1;
  std::string out;
};

shellrun sh(const std::string &command) {
  shellrun r;
  FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

bool have(const std::string &program) { return sh("command -v " + program).status == 0; }

const std::string build = KELVRA_BUILD_DIR, source = KELVRA_SOURCE_DIR;
} // namespace

TEST(install, puts_program_page_examples_and_unit_in_place) {
  tempboard b;
  std::string prefix = b.path("usr");
  auto r = sh("cmake --install '" + build + "' --prefix '" + prefix + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char *f : {"bin/kelvra", "share/man/man1/kelvra.1", "share/doc/kelvra/board.sconf",
                        "share/doc/kelvra/upload.sh", "share/doc/kelvra/kelvra-ansdaemon.service",
                        "lib/systemd/system/kelvra-ansdaemon.service"})
    EXPECT_TRUE(b.exists(std::string("usr/") + f)) << f;
  // The unit starts the program where it was installed.
  std::string unit = b.read("usr/lib/systemd/system/kelvra-ansdaemon.service");
  EXPECT_NE(unit.find("ExecStart=" + prefix + "/bin/kelvra 0 - ansdaemon "), std::string::npos) << unit;
  auto banner = sh("'" + prefix + "/bin/kelvra' 2>&1 | head -1");
  EXPECT_EQ(banner.out, "Kelvra v1.0. Sun Jul  7 12:13:44 utc 1996. bld:574.\n");
  if (!have("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  auto v = sh("systemd-analyze verify '" + prefix + "/lib/systemd/system/kelvra-ansdaemon.service'");
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_EQ(v.out, "");
}

// The daemon run the way the installed unit runs it: its ExecStart line,
// standard input from /dev/null, stopped with SIGTERM.
TEST(install, the_unit_runs_the_daemon_without_a_terminal_until_sigterm) {
  testsupport::daemonboard d;
  std::string prefix = d.b.path("usr");
  ASSERT_EQ(sh("cmake --install '" + build + "' --prefix '" + prefix + "'").status, 0);
  std::string unit = d.b.read("usr/lib/systemd/system/kelvra-ansdaemon.service");
  size_t at = unit.find("\nExecStart=");
  ASSERT_NE(at, std::string::npos) << unit;
  std::string line = unit.substr(at + 11, unit.find('\n', at + 1) - at - 11);
  EXPECT_NE(unit.find("\nStandardInput=null\n"), std::string::npos);
  EXPECT_NE(unit.find("\nKillSignal=SIGTERM\n"), std::string::npos);
  std::vector<std::string> argv;
  for (size_t i = 0; i <= line.size();) {
    size_t j = std::min(line.find(' ', i), line.size());
    std::string w = line.substr(i, j - i);
    // The board's configuration in place of the one under /etc.
    if (w.rfind("sconf=", 0) == 0) w = "sconf=" + d.b.path("sconf");
    argv.push_back(w);
    i = j + 1;
  }
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, d.b.path("daemon.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ), 0) << line;
  posix_spawn_file_actions_destroy(&fa);
  // Messages sent before the daemon's start are dropped as old: ask until
  // it answers.
  std::vector<std::string> got;
  auto sent = std::chrono::steady_clock::time_point();
  testsupport::waituntil([&] {
    if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(1)) {
      d.send(2, "help");
      sent = std::chrono::steady_clock::now();
    }
    got = d.texts(2);
    return got.size() >= 3;
  }, 120);
  EXPECT_GE(got.size(), 3u) << d.b.read("daemon.out");
  ::kill(pid, SIGTERM);
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << d.b.read("daemon.out");
}

TEST(install, the_debian_package_holds_the_files_and_names_the_tools) {
  if (!have("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
  tempboard b;
  auto r = sh("cd '" + build + "' && cpack -G DEB -B '" + b.path("pkg") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string deb = b.path("pkg/kelvra_1.0.0_amd64.deb");
  auto list = sh("dpkg-deb -c '" + deb + "'");
  ASSERT_EQ(list.status, 0) << list.out;
  for (const char *f : {"./usr/bin/kelvra", "./usr/share/man/man1/kelvra.1", "./usr/share/doc/kelvra/board.sconf",
                        "./usr/share/doc/kelvra/upload.sh", "./usr/lib/systemd/system/kelvra-ansdaemon.service"})
    EXPECT_NE(list.out.find(std::string(f) + "\n"), std::string::npos) << f << "\n" << list.out;
  auto depends = sh("dpkg-deb -f '" + deb + "' Depends");
  auto recommends = sh("dpkg-deb -f '" + deb + "' Recommends");
  for (const char *p : {"unzip", "zip", "clamav"})
    EXPECT_NE((", " + depends.out).find(std::string(", ") + p), std::string::npos) << p << ": " << depends.out;
  for (const char *p : {"p7zip-full", "arj", "lhasa", "jlha-utils", "unrar-free"})
    EXPECT_NE(recommends.out.find(p), std::string::npos) << p << ": " << recommends.out;
}

TEST(install, the_manual_page_reads_cleanly) {
  if (!have("groff")) GTEST_SKIP() << "groff is not installed";
  auto r = sh("groff -man -Tutf8 -ww -z '" + source + "/man/kelvra.1'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ""); // no warning
  auto text = sh("groff -man -Tascii -P-bcou '" + source + "/man/kelvra.1'");
  for (const char *section : {"SYNOPSIS", "MODES", "OPTIONS", "RESULT FILES", "EXIT STATUS", "FILES", "DEBIAN PACKAGES"})
    EXPECT_NE(text.out.find(section), std::string::npos) << section;
}
