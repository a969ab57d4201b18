#include "platform/process.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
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
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &sa.fa, nullptr, args.data(), environ) != 0) return 127;
  if (started) *started = true;
  return waitfor(pid);
}

void exit_process(int status) { _exit(status); }

} // namespace platform
