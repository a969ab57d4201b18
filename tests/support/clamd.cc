/*
 * Runs clamd as a child process on a configuration derived from the example file. The constructor
 * writes that configuration, forks, and then pings through clamdscan until clamd answers, ends or
 * the time is up; a caller must therefore check ready(). clamdscan is given the same file and so
 * finds the same socket. The destructor stops the child.
 */
#include "support/board.h"
#include "support/clamd.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {
int quietly(const std::string &command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

// The configuration clamd and clamdscan share: the socket and limits of
// examples/clamd.conf, with its paths moved into dir and the database db.
std::string clamdconf(const std::string &dir, const std::string &db) {
  std::string example = readfile(std::string(KELVRA_SOURCE_DIR) + "/examples/clamd.conf"), out;
  std::istringstream lines(example);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // A line without a space is taken whole as the key. Keys not matched below keep their line as
    // it is in the example.
    std::string key = line.substr(0, line.find(' '));
    if (key == "LocalSocket") line = "LocalSocket " + dir + "/clamd.sock";
    if (key == "PidFile") line = "PidFile " + dir + "/clamd.pid";
    if (key == "DatabaseDirectory") line = "DatabaseDirectory " + db;
    if (key == "LogFile") line = "LogFile " + dir + "/clamd.log";
    if (key == "TemporaryDirectory") line = "TemporaryDirectory " + dir;
    out += line + "\n";
  }
  // Keeps clamd from detaching, so that the forked pid remains the server that the constructor
  // watches and the destructor stops.
  return out + "Foreground yes\n";
}
} // namespace

bool haveclamd() { return quietly("command -v clamd && command -v clamdscan") == 0; }

clamdserver::clamdserver(const std::string &dir, const std::string &db, int timeout_s)
    : dir_(dir), conf_(dir + "/clamd.conf") {
  {
    // The inner block closes the stream, which puts the file on disk before clamd is started.
    std::ofstream f(conf_, std::ios::binary | std::ios::trunc);
    f << clamdconf(dir, db);
  }
  pid_ = fork();
  if (pid_ == 0) {
    int fd = ::open((dir + "/clamd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    execlp("clamd", "clamd", ("--config-file=" + conf_).c_str(), (char *)nullptr);
    // Reached only when clamd could not be started; the child must not go on running the test's
    // code. The waitpid below then sees it end.
    _exit(127);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (!ready_ && std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      // Tells the destructor that nothing is left to stop: a reaped pid may be given to another
      // process.
      pid_ = -1; // it ended: a bad configuration or database
      break;
    }
    // A running process is not enough, since clamd answers only after loading its database.
    ready_ = quietly("clamdscan --config-file=" + conf_ + " --ping 1") == 0;
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

clamdserver::~clamdserver() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Waiting leaves no zombie, and clamd has stopped using dir before the caller goes on to remove
  // it.
  waitpid(pid_, &status, 0);
}

std::string clamdserver::log() const { return readfile(dir_ + "/clamd.out"); }

} // namespace testsupport
