#include "platform/process.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/sandbox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {
// The file actions of one spawn, destroyed with it.
struct spawnactions {
  posix_spawn_file_actions_t fa;
  spawnactions() { posix_spawn_file_actions_init(&fa); }
  ~spawnactions() { posix_spawn_file_actions_destroy(&fa); }
  spawnactions(const spawnactions &) = delete;
  spawnactions &operator=(const spawnactions &) = delete;
};

// The attributes of one spawn, destroyed with it.
struct spawnattr {
  posix_spawnattr_t a;
  spawnattr() { posix_spawnattr_init(&a); }
  ~spawnattr() { posix_spawnattr_destroy(&a); }
  spawnattr(const spawnattr &) = delete;
  spawnattr &operator=(const spawnattr &) = delete;
};

// The inherited environment with the variables of set put over it.
std::vector<std::string> childenv(const std::vector<std::string> &set) {
  std::vector<std::string> env;
  for (char **e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string &s : set)
      if (s.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

bool executable_file(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int exitcode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

// The child's wait status once it has ended; -1 when it cannot be had.
// The children of their own session not yet waited for, each the leader
// of its group: what end_watched_children ends.
constexpr size_t maxwatched = 16;
std::atomic<pid_t> watched[maxwatched];
// Taken around a start and its listing, and for good by the end, so no
// child starts unlisted while the process ends.
std::mutex startlock;

void addwatched(pid_t pid) {
  for (auto &slot : watched) {
    pid_t none = 0;
    if (slot.compare_exchange_strong(none, pid)) return;
  }
}

// Before the child is reaped, so no process of another can take its
// number while it is listed.
void dropwatched(pid_t pid) {
  for (auto &slot : watched) {
    pid_t mine = pid;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

int reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

int waitfor(pid_t pid) {
  int status = reap(pid);
  return status < 0 ? 127 : exitcode(status);
}

using steady = std::chrono::steady_clock;
using millis = std::chrono::milliseconds;

// Waits until the child has ended (it is not reaped, so its process group
// cannot pass to another) or the deadline has come; true when it ended.
bool endsby(pid_t pid, int pidfd, steady::time_point deadline) {
  for (;;) {
    // Rounded up: a wait cut to whole milliseconds below would end just
    // short of the deadline and turn into polls that do not wait at all.
    auto left = std::chrono::ceil<millis>(deadline - steady::now()).count();
    if (left < 0) left = 0;
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    } else {
      // Without a process descriptor: look every few milliseconds.
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        return true;
      struct timespec ts = {0, 5 * 1000 * 1000};
      if (left > 0) nanosleep(&ts, nullptr);
    }
    if (steady::now() >= deadline) return false;
  }
}

// Below this the next write of an archiver may fail for want of room.
constexpr int64_t minfree = 1024 * 1024;

// What the child and its descendants have written so far, by the
// kernel's count of the bytes their writes passed (wchar of /proc/PID/io:
// every write, pwrite and copy, the children a process has waited for
// counted in it); -1 when the kernel does not tell. It bounds how far a
// tree they fill can have grown since a look, without a look at its files.
int64_t readcount(const char *path, const char *field, size_t len) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = 0;
  const char *at = std::strstr(buf, field);
  return at ? std::strtoll(at + len, nullptr, 10) : -1;
}

int64_t writtenbytes(pid_t pid, int depth = 0) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
  int64_t total = readcount(path, "wchar: ", 7);
  if (total < 0 || depth > 8) return total;
  // The live children of its main thread, which the count holds once
  // they have ended and been waited for.
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return total;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  // A list cut short ends at its last blank: no number read is cut.
  while (n > 0 && buf[n - 1] != ' ' && buf[n - 1] != '\n') --n;
  buf[n > 0 ? n : 0] = 0;
  for (char *p = buf; *p;) {
    char *end;
    long child = std::strtol(p, &end, 10);
    if (end == p) break;
    if (int64_t sub = writtenbytes(static_cast<pid_t>(child), depth + 1); sub > 0) total += sub;
    p = end;
  }
  return total;
}

// nospace when the disk of the watched directory is all but full, else 0.
int roomleft(const growthwatch &g) {
  int64_t room = free_bytes(g.dir);
  return room >= 0 && room < minfree ? nospace : 0;
}

// The watched tree as last measured, and the child's written count then.
struct treelook {
  int64_t bytes = 0;
  int64_t written = 0;
};

// What the watched directory shows now: 0, overlimit or nospace. A tree
// at its bound counts as past it, since a file cut at the size limit ends
// exactly there. The tree is walked only when what the child wrote since
// the last walk could have taken it to its bound (or the kernel keeps no
// count): the walks then grow with the bound, not with every look.
// *walked says whether this look walked it.
int lookat(const growthwatch &g, pid_t pid, treelook &last, bool *walked) {
  *walked = false;
  if (g.maxbytes > 0) {
    int64_t written = writtenbytes(pid);
    if (written < 0 || last.bytes + (written - last.written) >= g.maxbytes) {
      *walked = true;
      last = {tree_bytes(g.dir), written < 0 ? 0 : written};
      if (last.bytes >= g.maxbytes) return overlimit;
    }
  }
  return roomleft(g);
}

// These three run in a started child before its program: system calls
// only, nothing that allocates.

// fd reading path (flags O_RDONLY) or writing it; 0 or the error number.
int ontopath(int fd, const char *path, int flags = O_RDONLY) {
  int opened = ::open(path, flags | O_CLOEXEC);
  if (opened < 0) return errno;
  int err = ::dup2(opened, fd) < 0 ? errno : 0;
  ::close(opened);
  return err;
}

// fd (0 or 1) reading or writing /dev/null; 0 or the error number.
int ontonull(int fd, int flags) { return ontopath(fd, "/dev/null", flags); }

// Standard output and error onto fd; 0 or the error number.
int ontofd(int fd) { return ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 ? errno : 0; }

// A file with no name that a child's output goes to: in memory, or where
// the kernel has no such files, in /tmp.
filehandle capturefile() {
  int fd = ::memfd_create("kelvra-output", MFD_CLOEXEC);
  if (fd < 0) fd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  return fd < 0 ? filehandle() : filehandle(fd, "child output");
}

// What the child wrote into f, from its start.
std::string readback(filehandle &f) {
  std::string out;
  char buf[65536];
  for (int64_t at = 0;;) {
    ssize_t n = ::pread(f.fd(), buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

// Whether this process has a controlling terminal, which a child it ends
// itself must be kept from: in a session of its own it can neither read
// the terminal nor wait for it. Without one a process group of its own is
// enough to end it with all it started, and spares the kernel a new
// scheduling group for every archiver, which would also give each of them
// as much processor time as all the runs that started them.
bool hasterminal() {
  int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno != ENXIO; // ENXIO: none; any other error, perhaps one
  ::close(fd);
  return true;
}

// What a child gets before its program runs, said once for both ways of
// starting it. Every pointer is borrowed from the caller for the start.
struct childsetup {
  const char *dir = nullptr;   // its directory; null: ours
  const char *input = nullptr; // standard input opened from this (after dir); null: ours
  bool nulloutput = false;     // standard output to /dev/null
  int output = -1;             // standard output and error onto this, when not inherited
  bool ownsession = false;     // leads a session of its own
  bool owngroup = false;       // else perhaps a process group of its own
  // What posix_spawn cannot set up: a file size limit (a watched child
  // that no file may grow past the room its directory has left, from its
  // first write on), or a confinement.
  const struct rlimit *fsize = nullptr;
  const writeconfinement *confine = nullptr;
  // SIGPIPE and SIGXFSZ, which this process ignores, act as usual in the
  // program; every signal it handles is at its default too.
};

bool needsfork(const childsetup &c) { return c.fsize || c.confine; }

// The setup as posix_spawn does it. The child, or -1 when the program
// could not be started.
pid_t spawnplain(const childsetup &c, char *const argv[], char *const envp[]) {
  spawnactions sa;
  if (c.dir && posix_spawn_file_actions_addchdir_np(&sa.fa, c.dir) != 0) return -1;
  if (c.input && posix_spawn_file_actions_addopen(&sa.fa, 0, c.input, O_RDONLY, 0) != 0) return -1;
  if (c.nulloutput && posix_spawn_file_actions_addopen(&sa.fa, 1, "/dev/null", O_WRONLY, 0) != 0) return -1;
  if (c.output >= 0 && (posix_spawn_file_actions_adddup2(&sa.fa, c.output, 1) != 0 ||
                        posix_spawn_file_actions_adddup2(&sa.fa, c.output, 2) != 0))
    return -1;
  spawnattr attr;
  sigset_t deflt;
  sigemptyset(&deflt);
  sigaddset(&deflt, SIGPIPE);
  sigaddset(&deflt, SIGXFSZ);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (posix_spawnattr_setsigdefault(&attr.a, &deflt) != 0) return -1;
  if (c.ownsession) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (c.owngroup) {
    if (posix_spawnattr_setpgroup(&attr.a, 0) != 0) return -1;
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  if (posix_spawnattr_setflags(&attr.a, flags) != 0) return -1;
  pid_t pid;
  return posix_spawnp(&pid, argv[0], &sa.fa, &attr.a, argv, envp) == 0 ? pid : -1;
}

// The same setup by hand, then the file size limit and the confinement,
// before the program runs (file: the program as looked up on PATH). The
// child borrows this process's memory until it runs the program (vfork),
// as posix_spawn's does: no copy of the tables of memory, which made each
// start of a confined archiver cost more than the shell's. So only system
// calls come between the start and the program, no signal of ours is
// handled in it (all are held until the child has set every handler of
// ours back to the default), and an error goes back through a pipe. The
// child, or -1 when the program could not be started.
pid_t spawnforked(const childsetup &c, const std::string &file, char *const argv[], char *const envp[]) {
  if (file.empty()) return -1;
  const char *path = file.c_str();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  sigset_t all, held;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &held);
  pid_t pid = ::vfork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction now {};
      if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN)
        ::sigaction(sig, &dfl, nullptr);
    }
    ::sigaction(SIGPIPE, &dfl, nullptr);
    ::sigaction(SIGXFSZ, &dfl, nullptr);
    ::close(report[0]);
    int err = c.dir && ::chdir(c.dir) != 0 ? errno : 0;
    if (!err && c.input) err = ontopath(0, c.input);
    if (!err && c.nulloutput) err = ontonull(1, O_WRONLY);
    if (!err && c.output >= 0) err = ontofd(c.output);
    if (!err && c.ownsession && ::setsid() < 0) err = errno;
    if (!err && !c.ownsession && c.owngroup && ::setpgid(0, 0) != 0) err = errno;
    if (!err && c.fsize && ::setrlimit(RLIMIT_FSIZE, c.fsize) != 0) err = errno;
    if (!err && c.confine) err = c.confine->enter();
    ::sigprocmask(SIG_SETMASK, &held, nullptr);
    if (!err) {
      ::execve(path, argv, envp);
      err = errno;
    }
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::pthread_sigmask(SIG_SETMASK, &held, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return -1;
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n > 0) { // the child said why before it ended
    reap(pid);
    return -1;
  }
  return pid;
}

// Waits for a child that leads a process group of its own, until its time
// limit (asked to end, then made to) or until its growth watch finds it
// past its bound or the disk full (made to end at once, with all it
// started). lowered: its file size limit is the directory's room.
int waitwatched(pid_t pid, const runoptions &opt, bool lowered, int64_t before) {
  // glibc 2.36 declares pidfd_open without C linkage: the system call itself.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const growthwatch &g = opt.growth;
  bool watching = !g.dir.empty();
  steady::time_point deadline =
      opt.timelimit_s > 0 ? steady::now() + std::chrono::seconds(opt.timelimit_s) : steady::time_point::max();
  millis pause(5);
  int found = 0;
  bool ended = false;
  treelook last{before, 0};
  for (;;) {
    steady::time_point until = watching ? std::min(deadline, steady::now() + pause) : deadline;
    if ((ended = endsby(pid, pidfd, until)) || steady::now() >= deadline) break;
    steady::time_point began = steady::now();
    bool walked = false;
    if ((found = lookat(g, pid, last, &walked)) != 0) break;
    // A walk of a large tree is followed by a longer pause: the walks
    // take at most a third of the time.
    pause = walked ? std::clamp(std::chrono::duration_cast<millis>(2 * (steady::now() - began)), millis(5), millis(100))
                   : millis(5);
  }
  if (!ended) {
    if (!found) {
      ::kill(-pid, SIGTERM);
      endsby(pid, pidfd, steady::now() + std::chrono::seconds(2));
    }
    ::kill(-pid, SIGKILL);
  }
  if (pidfd >= 0) ::close(pidfd);
  dropwatched(pid);
  int status = reap(pid);
  if (found) return found;
  if (!ended) return timedout;
  if (status < 0) return 127;
  if (watching) {
    // Cut off at the file size limit: the room was used up, or the one it
    // inherited was smaller.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) return lowered ? overlimit : nospace;
    // One walk of what it left, whatever its count said: what it wrote
    // without a write (a mapped file) is measured too.
    if (g.maxbytes > 0) {
      int64_t bytes = g.opened ? open_tree_bytes(g.dir) : tree_bytes(g.dir);
      if (g.opened) {
        *g.opened = true;
        if (bytes < 0) bytes = -1 - bytes;
      }
      if (bytes >= g.maxbytes) return overlimit;
    }
    if (int now = roomleft(g)) return now;
  }
  return exitcode(status);
}
} // namespace

int run_program(const std::vector<std::string> &argv, const runoptions &opt, bool *started) {
  if (started) *started = false;
  if (argv.empty() || argv[0].empty()) return 127;
  bool watching = !opt.growth.dir.empty();
  int64_t room = 0, before = 0;
  if (watching && opt.growth.maxbytes > 0) {
    before = tree_bytes(opt.growth.dir);
    room = opt.growth.maxbytes - before;
    if (room <= 0) {
      if (started) *started = true; // nothing to retry: the bound is reached
      return overlimit;
    }
  }
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  childsetup child;
  child.dir = opt.cwd.empty() ? nullptr : opt.cwd.c_str();
  // Opened after the change of directory: a relative name is the child's.
  child.input = !opt.inputfile.empty() ? opt.inputfile.c_str() : opt.ownstdin ? nullptr : "/dev/null";
  child.nulloutput = opt.nulloutput;
  filehandle output;
  if (opt.output) {
    output = capturefile();
    if (!output.open()) return 127;
    child.output = output.fd();
  }
  // A child ended by us leads one process group, to end with everything
  // it started: a session of its own where there is a terminal to keep it
  // from, else just a group. Others perhaps a group of their own.
  bool ended_by_us = opt.timelimit_s > 0 || watching;
  child.ownsession = ended_by_us && hasterminal();
  child.owngroup = !child.ownsession && (ended_by_us || opt.owngroup);
  std::vector<std::string> envstrings;
  std::vector<char *> env;
  char **envp = environ;
  if (!opt.setenv.empty()) {
    envstrings = childenv(opt.setenv);
    for (auto &e : envstrings) env.push_back(const_cast<char *>(e.c_str()));
    env.push_back(nullptr);
    envp = env.data();
  }
  bool lowered = false;
  struct rlimit fsize;
  if (room > 0) {
    // No file may grow past the room the bound leaves.
    if (::getrlimit(RLIMIT_FSIZE, &fsize) != 0) return 127;
    rlim_t want = static_cast<rlim_t>(room);
    lowered = fsize.rlim_cur == RLIM_INFINITY || want < fsize.rlim_cur;
    if (lowered) fsize.rlim_cur = want;
    child.fsize = &fsize;
  }
  writeconfinement confine;
  if (opt.confined) {
    if (confine.prepare(opt.writable) != 0) return 127;
    if (confine.active()) child.confine = &confine;
  }
  std::unique_lock<std::mutex> starting(startlock, std::defer_lock);
  if (ended_by_us) starting.lock();
  pid_t pid = needsfork(child) ? spawnforked(child, find_program(argv[0], opt.cwd), args.data(), envp)
                               : spawnplain(child, args.data(), envp);
  if (pid < 0) return 127;
  if (started) *started = true;
  int rc;
  if (!ended_by_us) {
    if (opt.meanwhile) opt.meanwhile();
    rc = waitfor(pid);
  } else {
    addwatched(pid);
    starting.unlock();
    if (opt.meanwhile) opt.meanwhile();
    rc = waitwatched(pid, opt, lowered, before);
  }
  if (opt.output) *opt.output = readback(output);
  return rc;
}

void end_watched_children() {
  startlock.lock(); // never given back: the process ends after this
  for (auto &slot : watched)
    if (pid_t pid = slot.load(); pid > 0) ::kill(-pid, SIGKILL);
}

std::string find_program(const std::string &name, const std::string &cwd) {
  auto within = [&cwd](const std::string &p) {
    return p.empty() || p[0] == '/' || cwd.empty() ? p : cwd + "/" + p;
  };
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return executable_file(within(name)) ? name : std::string();
  const char *path = ::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t i = 0;
  for (;;) {
    size_t j = dirs.find(':', i);
    std::string dir = dirs.substr(i, j == std::string::npos ? std::string::npos : j - i);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (executable_file(within(candidate))) return candidate;
    if (j == std::string::npos) return {};
    i = j + 1;
  }
}

bool process_alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

void exit_process(int status) { _exit(status); }

} // namespace platform
