/*
 * Starts the kelvra binary beside a test and lets the test wait for text in its output or for its
 * end. A reader thread appends what the pipe brings to a string under a mutex, and the waiting
 * calls poll copies of that string. Once wait() has collected the process, ended_ keeps later
 * waits and the destructor from touching that pid again. The terminal variants work on a ptychild
 * and count text the same way.
 */
#include "support/kelvrarun.h"
#include "support/board.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
using clock = std::chrono::steady_clock;
} // namespace

kelvrarun::kelvrarun(const std::vector<std::string> &args, const std::string &cwd, const std::string &input) {
  kelvrachild child = startkelvra(args, cwd);
  pid_ = child.pid;
  // Small enough for the pipe: written at once, then the input ends.
  if (!input.empty() && ::write(child.in, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("input not written");
  close(child.in);
  reader_ = std::thread([this, fd = child.out] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard<std::mutex> g(m_);
      out_.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    drained_ = true;
  });
}

kelvrarun::~kelvrarun() {
  if (!ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // The thread reads until no process holds the write end any more, so a run still going has to be
  // killed before this join.
  reader_.join();
}

void kelvrarun::signal(int sig) const { kill(pid_, sig); }

std::string kelvrarun::output() const {
  std::lock_guard<std::mutex> g(m_);
  return out_;
}

bool kelvrarun::waitfor(const std::string &what, int timeout_s, size_t count) const {
  auto until = clock::now() + std::chrono::seconds(timeout_s);
  // Counts from the start of the run each time, so text seen by an earlier wait counts again.
  while (occurrences(output(), what) < count) {
    if (clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int kelvrarun::wait(int timeout_s) {
  if (ended_) return status_;
  auto until = clock::now() + std::chrono::seconds(timeout_s);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (clock::now() > until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      return status_ = -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ended_ = true;
  // What it wrote last may still be in the pipe: read before the status
  // is given, unless a child it left holds the pipe open.
  for (auto drain = clock::now() + std::chrono::seconds(2); !drained_ && clock::now() < drain;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // An exit with 3 gives 3, an end by signal 9 gives 137.
  return status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

size_t occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  // Matches do not overlap: "aa" is found twice in "aaaa". An empty what would keep the search at
  // one place, so it must hold something.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::unique_ptr<ptychild> kelvraonterminal(const std::vector<std::string> &args, const std::string &cwd) {
  return ptykelvra(args, cwd);
}

bool waitforcount(ptychild &c, const std::string &what, size_t count, int timeout_s) {
  auto until = clock::now() + std::chrono::seconds(timeout_s);
  while (occurrences(c.output(), what) < count) {
    if (clock::now() > until) return false;
    c.waitfor("\x01", 1); // never shown: reads what comes for a second
  }
  return true;
}

} // namespace testsupport
