// A run of the real kelvra that goes on beside the test: without a
// terminal (standard input a pipe that holds input and then ends) or on a
// pseudo-terminal the test types into. Its output is gathered as it comes.
#pragma once
#include "support/pty.h"

#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace testsupport {

class kelvrarun {
public:
  // Starts kelvra with the arguments in the directory.
  kelvrarun(const std::vector<std::string> &args, const std::string &cwd, const std::string &input = "");
  ~kelvrarun(); // a run still going is killed
  kelvrarun(const kelvrarun &) = delete;
  kelvrarun &operator=(const kelvrarun &) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  std::string output() const;
  // Waits until the output holds what count times; false when it did not
  // within timeout_s.
  bool waitfor(const std::string &what, int timeout_s = 60, size_t count = 1) const;
  // The exit status, 128 + the signal that ended it, or -1 when it did not
  // end in time (then it is killed).
  int wait(int timeout_s = 60);

private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  mutable std::mutex m_;
  std::string out_;
  std::thread reader_;
  // The reader has met the end of the output: nothing more is to come.
  std::atomic<bool> drained_{false};
};

// How often what occurs in text.
size_t occurrences(const std::string &text, const std::string &what);

// ptykelvra with no variables set.
std::unique_ptr<ptychild> kelvraonterminal(const std::vector<std::string> &args, const std::string &cwd);
// Waits until what the child shows holds what count times.
bool waitforcount(ptychild &c, const std::string &what, size_t count, int timeout_s = 60);

} // namespace testsupport
