/*
 * Runs a child on a pseudo-terminal and collects what it shows, or captures one call's output in
 * this process. The parent keeps both ends open: it types and reads on the master and asks the
 * slave for the terminal's mode. drain is the one place where a child's output is gathered, and
 * the waiting methods call it in a loop, so the child doesn't stall on a full terminal while the
 * test waits.
 */
#include "support/pty.h"
#include "support/board.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
using clock = std::chrono::steady_clock;

// Sets the variables while it lives and puts the old values back.
class envscope {
public:
  explicit envscope(const envlist &env) {
    for (auto &[name, value] : env) {
      const char *old = getenv(name.c_str());
      // An unset variable is kept apart from an empty one, so that it is unset again afterwards
      // and not left as "".
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~envscope() {
    for (auto &[name, old] : saved_) {
      if (old) setenv(name.c_str(), old->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  envscope(const envscope &) = delete;
  envscope &operator=(const envscope &) = delete;

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
} // namespace

ptychild::ptychild(const std::function<void()> &body, const envlist &env) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  // Taken before the fork, so the child can't have changed it yet.
  tcgetattr(slave_, &initial_);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only a session leader without a terminal can take one as its controlling terminal, so this
    // must come before the ioctl.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave_, fd);
    close(master_);
    close(slave_);
    for (auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    body();
    // Skips the exit handlers and stdio buffers copied from the parent, which would otherwise run
    // and be written twice.
    _exit(0);
  }
  // Lets drain read until nothing is left instead of blocking.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

ptychild::~ptychild() {
  // Once the child has been waited for, its pid may belong to another process and must not be
  // killed.
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void ptychild::type(const std::string &keys) {
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t w = ::write(master_, keys.data() + done, keys.size() - done);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
      // The terminal's input is full. Taking the child's output lets it go on and read the keys.
      drain(10);
      continue;
    }
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

void ptychild::hangup() {
  drain(0);
  if (master_ >= 0) close(master_);
  // The destructor then doesn't close it again, and poll ignores a negative descriptor, so a later
  // drain merely sleeps for its timeout.
  master_ = -1;
}

void ptychild::drain(int timeout_ms) {
  struct pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return;
    out_.append(buf, static_cast<size_t>(n));
  }
}

// Output gathered earlier counts too; to wait for a repeated text, pass the output's length so far
// as from.
bool ptychild::waitfor(const std::string &what, int timeout_s, size_t from) {
  auto until = clock::now() + std::chrono::seconds(timeout_s);
  while (out_.find(what, from) == std::string::npos) {
    if (clock::now() > until) return false;
    drain(20);
  }
  return true;
}

bool ptychild::waitformode(const std::function<bool(const termios &)> &pred, int timeout_s) {
  auto until = clock::now() + std::chrono::seconds(timeout_s);
  while (!pred(mode())) {
    if (clock::now() > until) return false;
    drain(10);
  }
  return true;
}

int ptychild::wait(int timeout_s) {
  auto until = clock::now() + std::chrono::seconds(timeout_s);
  int status = 0;
  for (;;) {
    drain(10);
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (clock::now() > until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      return -1;
    }
  }
  ended_ = true;
  // Picks up what the child wrote between the last drain and its end.
  drain(0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

termios ptychild::mode() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

std::unique_ptr<ptychild> ptykelvra(const std::vector<std::string> &args, const std::string &cwd,
                                    const envlist &env) {
  return std::make_unique<ptychild>([args, cwd] { execkelvra(args, cwd); }, env);
}

bool samemode(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

bool israw(const termios &t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO); }

std::string terminaloutput(const std::function<void()> &call, const envlist &env) {
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  termios raw{};
  tcgetattr(slave, &raw);
  // Without raw mode the terminal would turn each "\n" into "\r\n".
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::string out;
  auto drain = [&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  };
  {
    envscope vars(env);
    int saved = dup(1);
    // Only the descriptor is swapped, so the call must flush stdio itself before it returns.
    dup2(slave, 1);
    call(); // writes less than the terminal buffers
    dup2(saved, 1);
    close(saved);
  }
  close(slave);
  struct pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, 200) > 0) {
    size_t before = out.size();
    drain();
    // With the slave closed poll keeps reporting the hangup, so a round that adds nothing ends the
    // loop.
    if (out.size() == before) break;
  }
  close(master);
  return out;
}

} // namespace testsupport
