#include "bot/checkhold.h"
#include "base/dirops.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/process.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {
// The board's script only ever appends: the first done lines of the queue
// are the ones that have had their run, and what follows them stays for
// the next check (lines the script added meanwhile too). The number left.
size_t dropdone(const std::string &queue, size_t done) {
  std::vector<std::string> left = readlines(queue);
  left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(std::min(done, left.size())));
  if (left.empty()) forcedelete(queue);
  else writelines(queue, left);
  return left.size();
}
} // namespace

void checkhold(platform::stopsignal &stop) {
  std::string queue = tmpfile("soutfilez");
  if (fileexists(queue)) {
    // The lines present now are the work; lines added meanwhile wait for
    // the next check.
    std::vector<std::string> lines = readlines(queue);
    platform::outln("Files: " + inttostr(static_cast<long long>(lines.size())) + ". ");
    std::string program = joinpath(settings.binpath, "kelvra");
    platform::runoptions opt;
    opt.cwd = settings.binpath;
    // Input from /dev/null, as for every child. The keys are the daemon's;
    // so is Ctrl-C, which must not end a run in the middle of its moves.
    opt.owngroup = true;
    for (size_t done = 0; done < lines.size(); ++done) {
      if (stop.requested()) {
        platform::outln("Hold check stopped: " + inttostr(static_cast<long long>(dropdone(queue, done))) +
                        " files stay in the queue.");
        return;
      }
      std::string file = joinpath(settings.s_updir, lines[done]);
      platform::outln("file: " + file);
      platform::run_program({program, "1", file, "--verbose"}, opt);
    }
    dropdone(queue, lines.size());
  } else {
    platform::outln("No files in check hold.");
  }
  platform::outln("done.");
}

void startcheckhold(platform::worker &w) {
  if (platform::workerrunning(w)) {
    platform::outln("Check hold already running.");
    return;
  }
  platform::startworker(w, checkhold);
}
