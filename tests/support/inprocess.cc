/*
 * Lets tests call kelvra's functions directly and capture what they print. Output goes to out.txt
 * on the board by redirecting descriptor 1, either here for calls that return or in a death test's
 * child for calls that end the process. crashoutput adds a node number and the crash handler to
 * quitoutput, then checks the files left behind. The global state is reset before and after each
 * test, as it would otherwise carry over.
 */
#include "support/inprocess.h"

#include "base/runstate.h"
#include "base/stop.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "platform/dirs.h"
#include "run/crash.h"
#include "run/resultfiles.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

namespace {
// File descriptor 1 into a file while the object lives: platform::out
// writes there directly, past any stdio stream.
class fd1tofile {
public:
  explicit fd1tofile(const std::string &path) {
    // Text buffered earlier belongs to the old output; unflushed, it would end up in the file.
    std::fflush(stdout);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      ADD_FAILURE() << path << ": cannot be created";
      return;
    }
    saved_ = ::dup(1);
    ::dup2(fd, 1);
    ::close(fd);
  }
  ~fd1tofile() {
    // The file could not be opened, so descriptor 1 was never changed.
    if (saved_ < 0) return;
    // Sends what the call left in the stdio buffer to the file before descriptor 1 is switched
    // back.
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  fd1tofile(const fd1tofile &) = delete;
  fd1tofile &operator=(const fd1tofile &) = delete;

private:
  int saved_ = -1;
};
} // namespace

void resetstate() {
  settings = settingsrec{};
  runstate = runstaterec{};
  username.clear();
  sinmode = false;
  // As the program's start-up does: every orderly end closes a started run.
  setendprocedure(nullptr);
  setrunendprocedure(endofrun);
}

void inprocess::SetUp() {
  startdir = platform::current_dir();
  resetstate();
}

void inprocess::TearDown() {
  // Done before the fixture's board is destroyed, so the process does not sit in a directory about
  // to be removed.
  platform::set_current_dir(startdir);
  resetstate();
}

std::string inprocess::quitoutput(const std::function<void()> &call, int status) {
  std::string out = b.path("out.txt");
  // The call runs in a child, so its changes to variables are lost here and only files such as
  // out.txt carry results back.
  EXPECT_EXIT(
      {
        fd1tofile redirect(out);
        call();
      },
      ::testing::ExitedWithCode(status), "");
  return b.read("out.txt");
}

std::string inprocess::crashoutput(const std::function<void()> &call) {
  if (settings.tmpdir.empty()) settings.tmpdir = b.path("tmp");
  if (settings.tmpdir == b.path("tmp")) b.mkdir("tmp");
  // Set before the child starts, so that it sees them too; the node number gives the names srun5
  // and sout5 checked below.
  runstate.node = 5;
  runstate.nodeknown = true;
  std::string out = quitoutput(
      [&] {
        // Installed inside the child, which leaves the test process's own handling as it was.
        installcrashhandler();
        call();
      },
      exit_crash);
  EXPECT_EQ(b.read("tmp/srun5"), "-\r\n");
  EXPECT_EQ(b.read("tmp/sout5").substr(0, 7), "crash\r\n");
  return out;
}

std::string inprocess::output_of(const std::function<void()> &call) {
  {
    // The inner block ends the redirection before the file is read.
    fd1tofile redirect(b.path("out.txt"));
    call();
  }
  return b.read("out.txt");
}

std::vector<std::vector<std::string>> inprocess::recordedcalls(const std::string &rel) const {
  std::vector<std::vector<std::string>> calls;
  std::string text = b.read(rel), line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
      continue;
    }
    // The lines "call", "/a", "-x", "call", "/b" give two runs: "/a" with "-x", and "/b". Lines
    // before the first "call" are dropped, as is a last line without a newline. A recorded
    // argument must not itself be "call", as it would start a new run.
    if (line == "call") calls.emplace_back();
    else if (!calls.empty()) calls.back().push_back(line);
    line.clear();
  }
  return calls;
}

} // namespace testsupport
