#include "support/kelvrarun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
using clock = std::chrono::steady_clock;

[[noreturn]] void execkelvra(const std::vector<std::string> &args, const std::string &cwd) {
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char *> argv;
  std::string bin = KELVRA_BIN;
  argv.push_back(bin.data());
  for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(bin.c_str(), argv.data());
  _exit(126);
}
} // namespace

kelvrarun::kelvrarun(const std::vector<std::string> &args, const std::string &cwd, const std::string &input) {
  int outp[2], inp[2];
  if (pipe(outp) != 0 || pipe(inp) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(inp[0], 0);
    dup2(outp[1], 1);
    dup2(outp[1], 2);
    close(inp[0]); close(inp[1]); close(outp[0]); close(outp[1]);
    execkelvra(args, cwd);
  }
  close(inp[0]);
  close(outp[1]);
  // Small enough for the pipe: written at once, then the input ends.
  if (!input.empty() && ::write(inp[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("input not written");
  close(inp[1]);
  reader_ = std::thread([this, fd = outp[0]] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard<std::mutex> g(m_);
      out_.append(buf, static_cast<size_t>(n));
    }
    close(fd);
  });
}

kelvrarun::~kelvrarun() {
  if (!ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  reader_.join();
}

void kelvrarun::signal(int sig) const { kill(pid_, sig); }

std::string kelvrarun::output() const {
  std::lock_guard<std::mutex> g(m_);
  return out_;
}

bool kelvrarun::waitfor(const std::string &what, int timeout_s, size_t count) const {
  auto until = clock::now() + std::chrono::seconds(timeout_s);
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
  return status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

size_t occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::unique_ptr<ptychild> kelvraonterminal(const std::vector<std::string> &args, const std::string &cwd) {
  return std::make_unique<ptychild>([args, cwd] { execkelvra(args, cwd); });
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
