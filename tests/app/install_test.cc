// Installing the program the way Debian software is installed: the files
// cmake --install puts in place, the Debian package cpack builds, checked
// by lintian and installed, upgraded, removed and purged in a scratch
// root, the manual page, and the service unit, whose daemon runs under
// the unit's own restrictions.
#include "support/board.h"
#include "support/boardmsg.h"
#include "support/daemonboard.h"
#include "support/pipelineboard.h"
#include "support/waituntil.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using testsupport::sq;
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

// Whether this build has sanitizers: the package ships the plain build,
// with Debian's hardening, and is tested there.
bool sanitized() {
  std::string cache = testsupport::readfile(build + "/CMakeCache.txt");
  size_t at = cache.find("\nKELVRA_SANITIZE:STRING=");
  return at != std::string::npos && cache[cache.find('=', at) + 1] != '\n';
}

// The value of an entry of this build's cache ("NAME:TYPE=value").
std::string cachevalue(const std::string &entry) {
  std::string cache = testsupport::readfile(build + "/CMakeCache.txt");
  size_t at = cache.find("\n" + entry + "=");
  if (at == std::string::npos) return "";
  at += entry.size() + 2;
  return cache.substr(at, cache.find('\n', at) - at);
}

// The Debian package cpack builds from this build, in dir; its path.
std::string builddeb(const tempboard &b, const std::string &dir) {
  auto r = sh("cd '" + build + "' && cpack -G DEB -B '" + b.path(dir) + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(b.path(dir), ec))
    if (e.path().extension() == ".deb") return e.path().string();
  ADD_FAILURE() << "cpack made no package: " << r.out;
  return "";
}

// The lines of one section of a unit file, key and value, in order.
std::vector<std::pair<std::string, std::string>> unitsection(const std::string &unit, const std::string &name) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(unit);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    size_t eq = line.find('=');
    if (section == "[" + name + "]" && eq != std::string::npos) out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return out;
}

std::string unitvalue(const std::string &unit, const std::string &section, const std::string &key) {
  for (const auto &[k, v] : unitsection(unit, section))
    if (k == key) return v;
  return "";
}

// A copy-on-write root of this machine: each run lays an overlay over /
// in a mount namespace of its own, keeps its changes in the test's
// directory and runs a command chrooted there, so packages install,
// accounts are made and files removed there and nowhere else. The
// board's directory is the test's "board", mounted at /srv/bbbs; the
// package's directory is mounted at /mnt. As on a booted system, /run
// starts empty; with systemd, /run/systemd/system says that it runs, and
// systemctl (a stand-in) writes its arguments to /var/log/systemctl.calls.
class scratchroot {
public:
  scratchroot(const tempboard &b, const std::string &pkgdir) : b_(b), pkgdir_(pkgdir) {
    for (const char *d : {"upper/usr/bin", "work", "root", "board"}) b.mkdir(d);
    b.write("upper/usr/bin/systemctl", "#!/bin/sh\necho \"$*\" >> /var/log/systemctl.calls\n");
    ::chmod(b.path("upper/usr/bin/systemctl").c_str(), 0755);
    b.write("inaccessible", "");
    ::chmod(b.path("inaccessible").c_str(), 0);
  }

  // Whether this machine lets the root be laid (root, overlayfs, mount
  // namespaces) with its package database on the root file system; the
  // reason when not.
  std::string unavailable() const {
    if (geteuid() != 0) return "needs root";
    auto r = run("dpkg-query -W dpkg >/dev/null");
    return r.status == 0 ? "" : "no copy-on-write root here: " + r.out;
  }

  // The shell lines that lay the root at $R: the overlay, /run, the board
  // and the package; then api (the kernel's file systems), then the rest.
  std::string lay(const std::string &api, bool systemd) const {
    std::string s = "set -e\nR='" + sq(b_.path("root")) + "'\n";
    s += "mount -t overlay overlay -o 'lowerdir=/,upperdir=" + sq(b_.path("upper")) + ",workdir=" +
         sq(b_.path("work")) + "' \"$R\"\n";
    s += "mount -t tmpfs -o mode=755 tmpfs \"$R/run\"\n";
    s += "mkdir -p \"$R/srv/bbbs\"\nmount --bind '" + sq(b_.path("board")) + "' \"$R/srv/bbbs\"\n";
    s += "mount --bind '" + sq(b_.path(pkgdir_)) + "' \"$R/mnt\"\n";
    if (systemd) s += "mkdir -p \"$R/run/systemd/system\"\n";
    return s + api;
  }

  // The kernel's file systems as a booted system has them, and a /tmp of
  // its own.
  static std::string plainapi() {
    return "mount -t proc proc \"$R/proc\"\nmount --rbind /sys \"$R/sys\"\nmount --rbind /dev \"$R/dev\"\n"
           "mount -t tmpfs -o mode=1777 tmpfs \"$R/tmp\"\n";
  }

  // Runs command as root in the root.
  shellrun run(const std::string &command, bool systemd = false) const {
    b_.write("run.sh", lay(plainapi(), systemd) + "exec chroot \"$R\" /bin/sh -c '" + sq(command) + "'\n");
    return sh("unshare -m --propagation private /bin/sh '" + sq(b_.path("run.sh")) + "'");
  }

  const tempboard &b_;
  std::string pkgdir_;
};

// Removes the account bbs and its group where the machine has them.
const std::string nobbs = "{ ! getent passwd bbs >/dev/null || userdel bbs; } && "
                          "{ ! getent group bbs >/dev/null || groupdel bbs; }";

// What the unit's [Service] section asks, reproduced without systemd:
// namespaces of unshare, mounts, and setpriv's options, for the command
// of ExecStart. Directives it does not know are listed in unknown.
struct confinement {
  std::vector<std::string> namespaces = {"--mount", "--propagation", "private"};
  std::string mounts; // shell lines on $R, after the root is laid
  std::string setpriv;
  std::string execstart;
  std::vector<std::string> unknown;
};

confinement confine(const std::string &unit, const std::string &inaccessible) {
  confinement c;
  std::map<std::string, std::string> want;
  // How the process is started, stopped and logged: what a run here
  // does by itself, or what the test does (SIGTERM).
  const std::set<std::string> plain = {"Type", "KillSignal", "KillMode", "Restart", "RestartSec",
                                       "StandardOutput", "StandardError"};
  // The restrictions reproduced below, each with the one value it is
  // reproduced for.
  const std::map<std::string, std::string> reproduced = {
      {"NoNewPrivileges", "yes"},     {"PrivateMounts", "yes"},         {"CapabilityBoundingSet", ""},
      {"ProtectSystem", "strict"},    {"PrivateTmp", "yes"},            {"ProtectHome", "yes"},
      {"PrivateDevices", "yes"},      {"PrivateIPC", "yes"},            {"ProtectHostname", "yes"},
      {"ProtectKernelTunables", "yes"}, {"ProtectKernelModules", "yes"}, {"ProtectKernelLogs", "yes"},
      {"ProtectControlGroups", "yes"}, {"ProtectProc", "invisible"},     {"StandardInput", "null"}};
  for (const auto &[k, v] : unitsection(unit, "Service")) {
    auto y = reproduced.find(k);
    if (k == "User" || k == "Group" || k == "ExecStart" || k == "ReadWritePaths" ||
        (y != reproduced.end() && y->second == v))
      want[k] = v;
    else if (!plain.count(k))
      c.unknown.push_back(k + "=" + v);
  }
  auto has = [&](const std::string &k) { return want.count(k) > 0; };
  auto blocked = [&](const std::string &path) { // as systemd's inaccessible nodes
    return "if [ -d \"$R" + path + "\" ]; then mount -t tmpfs -o mode=000,ro tmpfs \"$R" + path +
           "\"; elif [ -e \"$R" + path + "\" ]; then mount --bind '" + sq(inaccessible) + "' \"$R" + path + "\"; fi\n";
  };
  std::string &m = c.mounts;
  m += has("ProtectProc") ? "mount -t proc -o hidepid=invisible proc \"$R/proc\"\n" : "mount -t proc proc \"$R/proc\"\n";
  m += "mount --rbind /sys \"$R/sys\"\n";
  if (has("PrivateDevices")) {
    m += "mount -t tmpfs -o mode=755,nosuid,noexec tmpfs \"$R/dev\"\n"
         "for n in null zero full random urandom tty; do touch \"$R/dev/$n\"; mount --bind /dev/$n \"$R/dev/$n\"; done\n"
         "mkdir \"$R/dev/pts\" \"$R/dev/shm\"\nmount --bind /dev/pts \"$R/dev/pts\"\n"
         "mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs \"$R/dev/shm\"\n"
         "ln -s /proc/self/fd \"$R/dev/fd\"\nln -s pts/ptmx \"$R/dev/ptmx\"\n"
         "for i in 0:stdin 1:stdout 2:stderr; do ln -s /proc/self/fd/${i%:*} \"$R/dev/${i#*:}\"; done\n";
  } else {
    m += "mount --rbind /dev \"$R/dev\"\n";
  }
  if (has("PrivateTmp"))
    m += "mount -t tmpfs -o mode=1777 tmpfs \"$R/tmp\"\nmount -t tmpfs -o mode=1777 tmpfs \"$R/var/tmp\"\n";
  if (has("ProtectHome")) m += blocked("/home") + blocked("/root") + blocked("/run/user");
  if (has("ProtectKernelModules")) m += blocked("/usr/lib/modules");
  if (has("ProtectKernelLogs")) m += blocked("/proc/kmsg");
  std::istringstream paths(want["ReadWritePaths"]);
  for (std::string p; paths >> p;) m += "mount --bind \"$R" + p + "\" \"$R" + p + "\"\n";
  if (has("ProtectSystem")) m += "for t in \"$R\" \"$R/run\" \"$R/mnt\"; do mount -o remount,bind,ro \"$t\"; done\n";
  if (has("ProtectKernelTunables"))
    m += "mount --bind \"$R/proc/sys\" \"$R/proc/sys\"\nmount -o remount,bind,ro \"$R/proc/sys\"\n"
         "findmnt -rn -o TARGET | grep \"^$R/sys\" | grep -v \"^$R/sys/fs/cgroup\" |"
         " while read t; do mount -o remount,bind,ro \"$t\"; done\n";
  if (has("ProtectControlGroups"))
    m += "findmnt -rn -o TARGET | grep \"^$R/sys/fs/cgroup\" | while read t; do mount -o remount,bind,ro \"$t\"; done\n";
  if (has("StandardInput")) m += "exec </dev/null\n";
  if (has("PrivateIPC")) c.namespaces.push_back("--ipc");
  if (has("ProtectHostname")) c.namespaces.push_back("--uts");
  // Without Group=, the user's own group, as the root's passwd has it.
  if (has("User")) {
    std::string group = has("Group") ? want["Group"] : "$(chroot \"$R\" id -g " + want["User"] + ")";
    c.setpriv += " --reuid=" + want["User"] + " --regid=" + group + " --init-groups";
  }
  if (has("NoNewPrivileges")) c.setpriv += " --no-new-privs";
  if (has("CapabilityBoundingSet")) c.setpriv += " --bounding-set=-all";
  c.execstart = want["ExecStart"];
  return c;
}

// The shell script that starts command confined as the unit says, in the
// root; output goes to log. It ends in an exec of the command, so its
// process is the one started.
std::string confinedrun(const scratchroot &root, const confinement &c, const std::string &command,
                        const std::string &log) {
  return root.lay("exec >'" + sq(log) + "' 2>&1\n" + c.mounts, false) + "exec chroot \"$R\" setpriv" + c.setpriv +
         " -- " + command + "\n";
}
} // namespace

TEST(install, puts_program_page_examples_and_unit_in_place) {
  tempboard b;
  std::string prefix = b.path("usr");
  auto r = sh("cmake --install '" + build + "' --prefix '" + prefix + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  // Under a prefix other than /usr, what belongs in /etc goes below it.
  for (const char *f : {"bin/kelvra", "share/man/man1/kelvra.1.gz", "share/doc/kelvra/copyright",
                        "share/doc/kelvra/changelog.Debian.gz", "share/doc/kelvra/examples/board.sconf",
                        "share/doc/kelvra/examples/upload.sh", "share/doc/kelvra/examples/clamd.conf",
                        "lib/systemd/system/kelvra-ansdaemon.service", "etc/kelvra/board.sconf",
                        "etc/logrotate.d/kelvra"})
    EXPECT_TRUE(b.exists(std::string("usr/") + f)) << f;
  EXPECT_EQ(b.read("usr/etc/kelvra/board.sconf"), testsupport::readfile(source + "/examples/board.sconf"));
  // The unit starts the program where it was installed.
  std::string unit = b.read("usr/lib/systemd/system/kelvra-ansdaemon.service");
  EXPECT_NE(unit.find("ExecStart=" + prefix + "/bin/kelvra 0 - ansdaemon "), std::string::npos) << unit;
  auto banner = sh("'" + prefix + "/bin/kelvra' 2>&1 | head -1");
  EXPECT_EQ(banner.out, "Kelvra v1.0. Sun Jul  7 12:13:44 utc 1996. bld:574.\n");
  auto page = sh("zcat '" + prefix + "/share/man/man1/kelvra.1.gz' | cmp - '" + source + "/man/kelvra.1'");
  EXPECT_EQ(page.status, 0) << page.out;
  if (!have("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  // Documentation=man:kelvra(1) is looked up where the page was installed.
  auto v = sh("MANPATH='" + prefix + "/share/man' systemd-analyze verify '" + prefix +
              "/lib/systemd/system/kelvra-ansdaemon.service'");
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

TEST(install, the_debian_package_passes_lintian_and_holds_the_files_conffiles_and_unit) {
  if (sanitized()) GTEST_SKIP() << "the package ships the plain build";
  if (!have("dpkg-deb") || !have("lintian")) GTEST_SKIP() << "dpkg-deb or lintian is not installed";
  tempboard b;
  std::string deb = builddeb(b, "pkg");
  ASSERT_FALSE(deb.empty());
  // No error, no warning and no hardening note; the one override, with
  // its reason, is in packaging/lintian-overrides.
  auto lint = sh("lintian -I '" + deb + "'");
  EXPECT_EQ(lint.status, 0) << lint.out;
  std::istringstream lines(lint.out);
  for (std::string l; std::getline(lines, l);)
    EXPECT_TRUE(l.rfind("E: ", 0) != 0 && l.rfind("W: ", 0) != 0 && l.find(" hardening-") == std::string::npos) << l;

  auto list = sh("dpkg-deb -c '" + deb + "'");
  ASSERT_EQ(list.status, 0) << list.out;
  for (const char *f : {"./usr/bin/kelvra", "./usr/share/man/man1/kelvra.1.gz", "./usr/share/doc/kelvra/copyright",
                        "./usr/share/doc/kelvra/changelog.Debian.gz", "./usr/share/doc/kelvra/examples/board.sconf",
                        "./usr/share/doc/kelvra/examples/upload.sh", "./usr/share/doc/kelvra/examples/clamd.conf",
                        "./usr/lib/systemd/system/kelvra-ansdaemon.service", "./etc/kelvra/board.sconf",
                        "./etc/logrotate.d/kelvra"})
    EXPECT_NE(list.out.find(std::string(f) + "\n"), std::string::npos) << f << "\n" << list.out;
  // An upgrade keeps the SysOp's changes to these.
  auto conffiles = sh("dpkg-deb --ctrl-tarfile '" + deb + "' | tar -xOf - ./conffiles");
  EXPECT_EQ(conffiles.out, "/etc/kelvra/board.sconf\n/etc/logrotate.d/kelvra\n");
  auto conf = sh("dpkg-deb --fsys-tarfile '" + deb + "' | tar -xOf - ./etc/kelvra/board.sconf");
  EXPECT_EQ(conf.out, testsupport::readfile(source + "/examples/board.sconf"));

  auto depends = sh("dpkg-deb -f '" + deb + "' Depends");
  auto recommends = sh("dpkg-deb -f '" + deb + "' Recommends");
  for (const char *p : {"adduser", "unzip", "zip", "clamav", "libc6", "libsqlite3-0", "libssl3"})
    EXPECT_NE((", " + depends.out).find(std::string(", ") + p), std::string::npos) << p << ": " << depends.out;
  for (const char *p : {"clamav-daemon", "logrotate", "p7zip-full", "arj", "lhasa", "jlha-utils", "libarchive-tools"})
    EXPECT_NE(recommends.out.find(p), std::string::npos) << p << ": " << recommends.out;
  // Only what the example configuration runs: no line of it calls unrar.
  EXPECT_EQ(recommends.out.find("unrar"), std::string::npos) << recommends.out;
  // One version everywhere: the project's with the build's Debian
  // revision, in the package, its file name and its changelog.
  std::string version = cachevalue("CMAKE_PROJECT_VERSION:STATIC") + "-" + cachevalue("KELVRA_DEBIAN_REVISION:STRING");
  EXPECT_NE(testsupport::readfile(source + "/CMakeLists.txt").find("project(kelvra VERSION " +
                                                                   cachevalue("CMAKE_PROJECT_VERSION:STATIC") + " "),
            std::string::npos);
  EXPECT_EQ(sh("dpkg-deb -f '" + deb + "' Version").out, version + "\n");
  EXPECT_EQ(std::filesystem::path(deb).filename().string(), "kelvra_" + version + "_amd64.deb");
  auto changelog = sh("dpkg-deb --fsys-tarfile '" + deb + "' | tar -xOf - ./usr/share/doc/kelvra/changelog.Debian.gz | gzip -dc | head -1");
  EXPECT_EQ(changelog.out.rfind("kelvra (" + version + ") ", 0), 0u) << changelog.out;
  // The licence: Expat, the MIT text of LICENSE.
  auto copyright = sh("dpkg-deb --fsys-tarfile '" + deb + "' | tar -xOf - ./usr/share/doc/kelvra/copyright");
  EXPECT_NE(copyright.out.find("\nLicense: Expat\n"), std::string::npos) << copyright.out;
  std::string licence = testsupport::readfile(source + "/LICENSE");
  for (const char *words : {"Permission is hereby granted, free of charge", "THE SOFTWARE IS PROVIDED \"AS IS\""}) {
    EXPECT_NE(licence.find(words), std::string::npos) << words;
    EXPECT_NE(copyright.out.find(words), std::string::npos) << words;
  }

  auto description = sh("dpkg-deb -f '" + deb + "' Description");
  EXPECT_GT(std::count(description.out.begin(), description.out.end(), '\n'), 5) << description.out;

  // The unit as installed: documented, after the scanner it wants, and
  // started by the SysOp's enable.
  auto unit = sh("dpkg-deb --fsys-tarfile '" + deb + "' | tar -xOf - ./usr/lib/systemd/system/kelvra-ansdaemon.service");
  EXPECT_EQ(unitvalue(unit.out, "Unit", "Documentation"), "man:kelvra(1)");
  EXPECT_NE(unitvalue(unit.out, "Unit", "After").find("clamav-daemon.service"), std::string::npos);
  EXPECT_EQ(unitvalue(unit.out, "Unit", "Wants"), "clamav-daemon.service");
  EXPECT_EQ(unitvalue(unit.out, "Service", "ExecStart"), "/usr/bin/kelvra 0 - ansdaemon sconf=/etc/kelvra/board.sconf");
  EXPECT_EQ(unitvalue(unit.out, "Service", "User"), "bbs");
  EXPECT_EQ(unitvalue(unit.out, "Service", "ReadWritePaths"), "/srv/bbbs /var/log/kelvra");
  EXPECT_EQ(unitvalue(unit.out, "Install", "WantedBy"), "multi-user.target");
  // Every restriction of [Service] is one the confined run below knows.
  EXPECT_EQ(confine(unit.out, "").unknown, std::vector<std::string>{});
}

// The package's program on the package's configuration, as a SysOp runs
// it before the board is set up: the file is read whole and holds no
// fault of its own (no line, section or value the reader rejects); what
// it reports is the board still to be made.
TEST(install, checkcfg_reads_the_shipped_configuration_without_a_fault_of_its_own) {
  if (sanitized()) GTEST_SKIP() << "the package ships the plain build";
  if (!have("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
  tempboard b;
  std::string deb = builddeb(b, "pkg");
  ASSERT_FALSE(deb.empty());
  ASSERT_EQ(sh("dpkg-deb -x '" + deb + "' '" + b.path("root") + "'").status, 0);
  std::string conf = b.path("root/etc/kelvra/board.sconf");
  b.mkdir("run");
  auto r = sh("cd '" + b.path("run") + "' && '" + b.path("root/usr/bin/kelvra") + "' 0 - checkcfg sconf='" + conf + "'");
  // 1: errors found (here the board's directories are missing), 0 on a
  // machine with the board; never a crash or a bad call. The last line
  // sums up the whole file.
  ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
  EXPECT_LE(WEXITSTATUS(r.status), 1) << r.out;
  EXPECT_NE(r.out.find("checkcfg: " + conf + ": "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("quitting"), std::string::npos) << r.out;
  // A fault of the file itself names its line: "<file>:<line>: ...".
  std::istringstream lines(r.out);
  for (std::string l; std::getline(lines, l);)
    EXPECT_FALSE(l.rfind(conf + ":", 0) == 0 && l.size() > conf.size() + 1 && std::isdigit(static_cast<unsigned char>(l[conf.size() + 1])))
        << l;
}

// The maintainer scripts as dpkg runs them on a system without systemd
// (a container) and on one where it runs: a new install makes the account
// and the log directory and enables and starts nothing; an upgrade keeps
// the SysOp's changes and restarts a running daemon; a removal stops it;
// a purge removes the configuration and the logs, never the board or
// the account.
TEST(install, the_package_installs_upgrades_removes_and_purges_in_debians_manner) {
  if (sanitized()) GTEST_SKIP() << "the package ships the plain build";
  if (!have("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
  tempboard b;
  std::string deb = builddeb(b, "pkg");
  ASSERT_FALSE(deb.empty());
  scratchroot root(b, "pkg");
  std::string why = root.unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string pkg = "/mnt/" + std::filesystem::path(deb).filename().string();
  const std::string wants = "/etc/systemd/system/multi-user.target.wants/kelvra-ansdaemon.service";
  auto calls = [&] { return root.run("cat /var/log/systemctl.calls 2>/dev/null; rm -f /var/log/systemctl.calls").out; };
  auto there = [&](const std::string &path) {
    return root.run("test -e '" + path + "' || test -L '" + path + "'").status == 0;
  };
  // A machine that holds services back (as containers do) would hide
  // what the scripts ask for; one with a bbs account already, what
  // postinst makes.
  ASSERT_EQ(root.run("rm -f /usr/sbin/policy-rc.d && " + nobbs).status, 0);
  b.write("board/FILES.BBS", "the board's own\n");

  auto in = root.run("dpkg -i " + pkg);
  ASSERT_EQ(in.status, 0) << in.out;
  auto user = root.run("getent passwd bbs; id -gn bbs; stat -c '%U %G %a' /var/log/kelvra; test ! -e /nonexistent");
  EXPECT_EQ(user.status, 0) << user.out;
  std::istringstream fields(user.out);
  std::string passwd, group, logdir;
  std::getline(fields, passwd);
  std::getline(fields, group);
  std::getline(fields, logdir);
  int uid = std::stoi(passwd.substr(passwd.find(':', passwd.find(':') + 1) + 1));
  EXPECT_LT(uid, 1000) << passwd; // a system account
  EXPECT_NE(passwd.find(":/nonexistent:/usr/sbin/nologin"), std::string::npos) << passwd;
  EXPECT_EQ(group, "bbs");
  EXPECT_EQ(logdir, "bbs adm 2750");
  EXPECT_FALSE(there(wants)) << "a new install enabled the daemon";
  EXPECT_EQ(calls(), "") << "systemctl called where systemd does not run";
  auto listed = root.run("dpkg-query -W -f='${Conffiles}' kelvra");
  EXPECT_NE(listed.out.find(" /etc/kelvra/board.sconf "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(" /etc/logrotate.d/kelvra "), std::string::npos) << listed.out;

  // The SysOp edits the configuration and enables the daemon (systemctl
  // enable makes this link); from now on systemd runs.
  ASSERT_EQ(root.run("echo '; the SysOp was here' >> /etc/kelvra/board.sconf && mkdir -p " +
                     std::filesystem::path(wants).parent_path().string() +
                     " && ln -s /usr/lib/systemd/system/kelvra-ansdaemon.service " + wants).status, 0);
  auto up = root.run("dpkg -i " + pkg, true);
  ASSERT_EQ(up.status, 0) << up.out;
  std::string c = calls();
  EXPECT_NE(c.find("daemon-reload\n"), std::string::npos) << c;
  EXPECT_NE(c.find("try-restart kelvra-ansdaemon.service\n"), std::string::npos) << c;
  for (const char *never : {"\nstart ", "\nrestart ", "\nenable ", "\nstop "})
    EXPECT_EQ(("\n" + c).find(never), std::string::npos) << never << " in " << c;
  EXPECT_TRUE(there(wants));
  EXPECT_NE(root.run("cat /etc/kelvra/board.sconf").out.find("; the SysOp was here\n"), std::string::npos);
  EXPECT_EQ(root.run("getent passwd bbs").out, passwd + "\n"); // used as it is

  auto rm = root.run("dpkg -r kelvra", true);
  ASSERT_EQ(rm.status, 0) << rm.out;
  c = calls();
  EXPECT_NE(c.find("stop kelvra-ansdaemon.service\n"), std::string::npos) << c;
  EXPECT_NE(c.find("daemon-reload\n"), std::string::npos) << c;
  EXPECT_FALSE(there("/usr/bin/kelvra"));
  EXPECT_TRUE(there("/etc/kelvra/board.sconf"));
  EXPECT_TRUE(there("/var/log/kelvra"));

  auto purge = root.run("dpkg -P kelvra", true);
  ASSERT_EQ(purge.status, 0) << purge.out;
  for (const std::string &gone : std::vector<std::string>{"/etc/kelvra", "/etc/logrotate.d/kelvra", "/var/log/kelvra",
                                                          wants, "/etc/systemd/system/kelvra-ansdaemon.service"})
    EXPECT_FALSE(there(gone)) << gone;
  EXPECT_EQ(root.run("getent passwd bbs").out, passwd + "\n");
  EXPECT_EQ(b.read("board/FILES.BBS"), "the board's own\n");
  EXPECT_TRUE(there("/srv/bbbs/FILES.BBS"));
  c = calls();
  for (const char *never : {"start ", "enable "}) EXPECT_EQ(c.find(never), std::string::npos) << c;

}

// The daemon of the installed package, as the SysOp sets it up: the
// board's own account (an ordinary one in group users, there before the
// package), the
// board made by buildcfg from /etc/kelvra/board.sconf, then the unit's
// ExecStart line run with every restriction of the unit. It answers a
// node message and ends at SIGTERM; an upload run under the same
// restrictions (what its hold check starts) tests, unpacks, scans, adds
// and moves, and appends to the verdict log, which logrotate rotates
// while the next run goes on writing.
TEST(install, the_installed_unit_confines_the_daemon_and_its_hold_check_without_breaking_them) {
  if (sanitized()) GTEST_SKIP() << "the package ships the plain build";
  if (!have("dpkg-deb") || !have("setpriv") || !have("logrotate")) GTEST_SKIP() << "dpkg-deb, setpriv or logrotate missing";
  tempboard b;
  std::string deb = builddeb(b, "pkg");
  ASSERT_FALSE(deb.empty());
  scratchroot root(b, "pkg");
  std::string why = root.unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string pkg = "/mnt/" + std::filesystem::path(deb).filename().string();
  auto in = root.run(nobbs + " && adduser --disabled-password --gecos '' --ingroup users --quiet bbs && dpkg -i " + pkg);
  ASSERT_EQ(in.status, 0) << in.out;
  auto ids = root.run("id -u bbs; id -g bbs");
  std::istringstream idin(ids.out);
  int uid = -1, gid = -1;
  idin >> uid >> gid;
  ASSERT_GE(uid, 1000) << ids.out; // the SysOp's account, not a new one
  ASSERT_EQ(::chown(b.path("board").c_str(), uid, gid), 0);

  // The SysOp's edits: the verdict log on, a quick poll, and for this
  // test a scanner database that knows EICAR.
  b.write("board/eicar.hdb", testsupport::eicar_hdb);
  auto edit = root.run("sed -i -e 's|^verdictlog=-|verdictlog=/var/log/kelvra/verdicts.log|' -e 's|^dossleep=.*|dossleep=20|'"
                       " -e 's|^\\(vcmdline=.*\\) \"%f\"$|\\1 -d /srv/bbbs/eicar.hdb \"%f\"|' /etc/kelvra/board.sconf"
                       " && grep -c -e '^verdictlog=/var/log' -e '^dossleep=20$' -e 'eicar.hdb \"%f\"$' /etc/kelvra/board.sconf");
  ASSERT_EQ(edit.out, "3\n") << edit.out;
  auto made = root.run("runuser -u bbs -- kelvra 1 - buildcfg sconf=/etc/kelvra/board.sconf");
  ASSERT_EQ(made.status, 0) << made.out;
  ASSERT_TRUE(b.exists("board/work") && b.exists("board/upload")) << made.out;
  ASSERT_EQ(root.run("cd /srv/bbbs && runuser -u bbs -- sh -c "
                     "'mkdir -p kelvra && echo Checked > kelvra/BBS-INFO.TXT && : > work/bbbsmsg.9 && : > work/bbbsmsg.2'").status, 0);

  // The log rotation as logrotate reads it.
  auto dry = root.run("logrotate -d -s /var/lib/logrotate/kelvra-test /etc/logrotate.d/kelvra");
  EXPECT_EQ(dry.status, 0) << dry.out;
  EXPECT_NE(dry.out.find("rotating pattern: /var/log/kelvra/*.log"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("error"), std::string::npos) << dry.out;

  std::string unit = root.run("cat /usr/lib/systemd/system/kelvra-ansdaemon.service").out;
  confinement c = confine(unit, b.path("inaccessible"));
  ASSERT_EQ(c.unknown, std::vector<std::string>{});
  ASSERT_EQ(c.execstart, "/usr/bin/kelvra 0 - ansdaemon sconf=/etc/kelvra/board.sconf");
  // The command line of unshare that runs command confined.
  auto confined = [&](const std::string &command, const std::string &log) {
    b.write("confined.sh", confinedrun(root, c, command, b.path(log)));
    std::vector<std::string> argv = {"unshare"};
    argv.insert(argv.end(), c.namespaces.begin(), c.namespaces.end());
    argv.insert(argv.end(), {"/bin/sh", b.path("confined.sh")});
    return argv;
  };
  auto line = [](const std::vector<std::string> &argv) {
    std::string l;
    for (const auto &a : argv) l += " '" + sq(a) + "'";
    return l;
  };

  // The restrictions hold: nothing outside the board and the log can be
  // written.
  auto denied = sh(line(confined("/usr/bin/touch /etc/kelvra/x", "touch.log")));
  EXPECT_NE(denied.status, 0);
  EXPECT_NE(b.read("touch.log").find("Read-only file system"), std::string::npos) << b.read("touch.log");

  // The daemon. Messages sent before its start are dropped as old: ask
  // until it answers.
  std::vector<std::string> start = confined(c.execstart, "daemon.log");
  std::vector<char *> args;
  for (auto &a : start) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, "unshare", nullptr, nullptr, args.data(), environ), 0);
  std::vector<std::string> got;
  int status = -1;
  bool ended = false;
  auto sent = std::chrono::steady_clock::time_point();
  testsupport::waituntil([&] {
    if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(1)) {
      EXPECT_TRUE(testsupport::boardsend(b.path("board/work/bbbsmsg.9"), 2, 49, "help"));
      sent = std::chrono::steady_clock::now();
    }
    got.clear();
    for (const auto &m : testsupport::boardread(b.path("board/work/bbbsmsg.2"))) got.push_back(m.text);
    ended = waitpid(pid, &status, WNOHANG) == pid;
    return got.size() >= 3 || ended;
  }, 120);
  EXPECT_GE(got.size(), 3u) << b.read("daemon.log");
  ASSERT_FALSE(ended) << status << b.read("daemon.log");
  ::kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << b.read("daemon.log");

  // An upload run of the same program, confined the same way.
  auto upload = [&](const std::string &name) {
    b.write("board/files/" + name, "a file for the board\n");
    EXPECT_EQ(sh("cd '" + b.path("board/files") + "' && zip -q -X '../upload/" + name + ".ZIP' '" + name + "' && chown " +
                 std::to_string(uid) + ":" + std::to_string(gid) + " '../upload/" + name + ".ZIP'").status, 0);
    b.write("board/work/sin1", "Foo Bar\r\n1\r\n");
    auto r = sh(line(confined("/usr/bin/kelvra 1 " + name + ".ZIP sconf=/etc/kelvra/board.sconf", "upload.log")));
    EXPECT_EQ(r.status, 0) << r.out << b.read("upload.log");
    EXPECT_EQ(b.read("board/work/sout1").substr(0, 13), "ok\r\nFoo Bar\r\n") << b.read("upload.log");
  };
  upload("FIRST");
  // The unit names no group: the run has the account's own.
  EXPECT_EQ(root.run("stat -c '%U %G' /srv/bbbs/work/sout1").out, "bbs users\n");
  auto log = root.run("cat /var/log/kelvra/verdicts.log");
  EXPECT_NE(log.out.find("\tFIRST.ZIP\t"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("\tpassed\t"), std::string::npos) << log.out;

  // A rotation renames the log; the next run's line starts a new one.
  auto rotate = root.run("logrotate -f -s /var/lib/logrotate/kelvra-test /etc/logrotate.d/kelvra");
  EXPECT_EQ(rotate.status, 0) << rotate.out;
  upload("SECOND");
  auto after = root.run("cat /var/log/kelvra/verdicts.log.1; echo ==; cat /var/log/kelvra/verdicts.log; "
                        "stat -c '%U %G' /var/log/kelvra/verdicts.log");
  EXPECT_NE(after.out.find("FIRST.ZIP"), std::string::npos) << after.out;
  std::string fresh = after.out.substr(after.out.find("==\n") + 3);
  EXPECT_EQ(fresh.find("FIRST.ZIP"), std::string::npos) << after.out;
  EXPECT_NE(fresh.find("\tSECOND.ZIP\t"), std::string::npos) << after.out;
  EXPECT_NE(fresh.find("bbs adm\n"), std::string::npos) << after.out;
}

TEST(install, the_manual_page_reads_cleanly) {
  if (!have("groff")) GTEST_SKIP() << "groff is not installed";
  auto r = sh("groff -man -Tutf8 -ww -z '" + source + "/man/kelvra.1'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ""); // no warning
  auto text = sh("groff -man -Tascii -P-bcou '" + source + "/man/kelvra.1'");
  for (const char *section : {"SYNOPSIS", "MODES", "OPTIONS", "RESULT FILES", "EXIT STATUS", "FILES", "DEBIAN PACKAGES"})
    EXPECT_NE(text.out.find(section), std::string::npos) << section;
  // Each mode heads a paragraph of its own, none runs into the one before.
  for (const char *mode : {"nmmgr node", "ansdaemon", "buildcfg", "checkcfg", "dupeindex"})
    EXPECT_NE(text.out.find(std::string("\n       ") + mode + "\n"), std::string::npos) << mode;
  // No control byte in the source (a font change typed as one), and the
  // result file of a node written as its name and number.
  std::string page = testsupport::readfile(source + "/man/kelvra.1");
  EXPECT_EQ(std::count_if(page.begin(), page.end(), [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; }), 0);
  EXPECT_EQ(text.out.find("soutNR"), std::string::npos);
}
