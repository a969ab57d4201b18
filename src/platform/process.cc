#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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

int waitfor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  return exitcode(status);
}

using steady = std::chrono::steady_clock;

// Waits until the child has ended (it is not reaped, so its process group
// cannot pass to another) or the deadline has come; true when it ended.
bool endsby(pid_t pid, int pidfd, steady::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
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

// Waits for a child that leads a process group of its own, at most
// seconds; past that the group is asked to end, then made to.
int waitlimited(pid_t pid, int seconds) {
  // glibc 2.36 declares pidfd_open without C linkage: the system call itself.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = endsby(pid, pidfd, steady::now() + std::chrono::seconds(seconds));
  if (!ended) {
    ::kill(-pid, SIGTERM);
    endsby(pid, pidfd, steady::now() + std::chrono::seconds(2));
    ::kill(-pid, SIGKILL);
  }
  if (pidfd >= 0) ::close(pidfd);
  int rc = waitfor(pid);
  return ended ? rc : timedout;
}
} // namespace

int run_program(const std::vector<std::string> &argv, const runoptions &opt, bool *started) {
  if (started) *started = false;
  if (argv.empty() || argv[0].empty()) return 127;
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  spawnactions sa;
  if (!opt.cwd.empty() && posix_spawn_file_actions_addchdir_np(&sa.fa, opt.cwd.c_str()) != 0) return 127;
  if (!opt.ownstdin && posix_spawn_file_actions_addopen(&sa.fa, 0, "/dev/null", O_RDONLY, 0) != 0) return 127;
  if (opt.nulloutput && posix_spawn_file_actions_addopen(&sa.fa, 1, "/dev/null", O_WRONLY, 0) != 0) return 127;
  spawnattr attr;
  // A session of its own: no terminal to wait for, and one process group
  // to end with everything it started. Else perhaps a group of its own.
  if (opt.timelimit_s > 0) {
    if (posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSID) != 0) return 127;
  } else if (opt.owngroup && (posix_spawnattr_setpgroup(&attr.a, 0) != 0 ||
                              posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETPGROUP) != 0)) {
    return 127;
  }
  std::vector<std::string> envstrings;
  std::vector<char *> env;
  char **envp = environ;
  if (!opt.setenv.empty()) {
    envstrings = childenv(opt.setenv);
    for (auto &e : envstrings) env.push_back(const_cast<char *>(e.c_str()));
    env.push_back(nullptr);
    envp = env.data();
  }
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &sa.fa, &attr.a, args.data(), envp) != 0) return 127;
  if (started) *started = true;
  return opt.timelimit_s > 0 ? waitlimited(pid, opt.timelimit_s) : waitfor(pid);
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

void exit_process(int status) { _exit(status); }

} // namespace platform
