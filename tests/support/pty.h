// Pseudo-terminals for tests: a child process whose standard input, output
// and error are a terminal the test types into and reads, and the output of
// a call made in this process with standard output on a terminal.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

namespace testsupport {

using envlist = std::vector<std::pair<std::string, std::string>>;

class ptychild {
public:
  // Runs body in a forked child that leads a session on the terminal, with
  // the variables of env set; the child ends with status 0 if body returns.
  explicit ptychild(const std::function<void()> &body, const envlist &env = {});
  ~ptychild(); // a child still running is killed
  ptychild(const ptychild &) = delete;
  ptychild &operator=(const ptychild &) = delete;

  pid_t pid() const { return pid_; }
  void type(const std::string &keys);
  // Closes the terminal's other end, as a window that is closed or a
  // connection that drops: the child gets SIGHUP and its reads fail. What
  // it writes from then on is lost, and the mode can no longer be read.
  void hangup();
  // Reads what the child shows until the output holds what (at from or
  // later); false when it did not come within timeout_s.
  bool waitfor(const std::string &what, int timeout_s = 60, size_t from = 0);
  // Waits until the terminal's mode satisfies pred.
  bool waitformode(const std::function<bool(const termios &)> &pred, int timeout_s = 60);
  // Waits for the child's end, reading its output: the exit status, 128 +
  // the signal that ended it, or -1 when it did not end in time (killed).
  int wait(int timeout_s = 60);
  const std::string &output() const { return out_; }
  termios mode() const; // the terminal's mode now
  const termios &initialmode() const { return initial_; }

private:
  void drain(int timeout_ms);
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string out_;
  termios initial_{};
};

// The real kelvra with args, started in cwd on a terminal of its own.
std::unique_ptr<ptychild> ptykelvra(const std::vector<std::string> &args, const std::string &cwd,
                                    const envlist &env = {});

// The terminal's flags that raw mode changes, equal in both modes.
bool samemode(const termios &a, const termios &b);
bool israw(const termios &t);

// What a call writes to standard output while that is a terminal (passed
// through unchanged), with the variables of env set meanwhile.
std::string terminaloutput(const std::function<void()> &call, const envlist &env = {});

} // namespace testsupport
