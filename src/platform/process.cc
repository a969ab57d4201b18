#include "platform/process.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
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

int waitfor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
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
  if (opt.nullinput && posix_spawn_file_actions_addopen(&sa.fa, 0, "/dev/null", O_RDONLY, 0) != 0) return 127;
  if (opt.nulloutput && posix_spawn_file_actions_addopen(&sa.fa, 1, "/dev/null", O_WRONLY, 0) != 0) return 127;
  std::vector<std::string> envstrings;
  std::vector<char *> env;
  char **envp = environ;
  if (!opt.setenv.empty()) {
    envstrings = childenv(opt.setenv);
    for (auto &e : envstrings) env.push_back(const_cast<char *>(e.c_str()));
    env.push_back(nullptr);
    envp = env.data();
  }
  spawnattr attr;
  if (opt.owngroup && (posix_spawnattr_setpgroup(&attr.a, 0) != 0 ||
                       posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETPGROUP) != 0))
    return 127;
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &sa.fa, &attr.a, args.data(), envp) != 0) return 127;
  if (started) *started = true;
  return waitfor(pid);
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
