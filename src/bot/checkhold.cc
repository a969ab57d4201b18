#include "bot/checkhold.h"
#include "base/dirops.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/process.h"

#include <atomic>
#include <string>
#include <vector>

namespace {
std::atomic<bool> checking{false};

struct checkslot {
  checkslot() = default;
  checkslot(const checkslot &) = delete;
  checkslot &operator=(const checkslot &) = delete;
  ~checkslot() { checking = false; }
};
} // namespace

void checkhold() {
  if (checking.exchange(true)) {
    platform::outln("Check hold already running.");
    return;
  }
  checkslot slot;
  std::string queue = tmpfile("soutfilez");
  if (fileexists(queue)) {
    // The lines present now are the work; lines added meanwhile go with
    // the queue file.
    std::vector<std::string> lines = readlines(queue);
    platform::outln("Files: " + inttostr(static_cast<long long>(lines.size())) + ". ");
    std::string program = joinpath(settings.binpath, "kelvra");
    platform::runoptions opt;
    opt.cwd = settings.binpath;
    for (const std::string &line : lines) {
      std::string file = joinpath(settings.s_updir, line);
      platform::outln("file: " + file);
      platform::run_program({program, "1", file, "--verbose"}, opt);
    }
  } else {
    platform::outln("No files in check hold.");
  }
  forcedelete(queue);
  platform::outln("done.");
}
