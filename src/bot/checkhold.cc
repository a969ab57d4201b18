#include "bot/checkhold.h"
#include "base/dirlock.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "records/fileindex.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

std::atomic<uint32_t> holdgrace_ms{2000};

namespace {
// The queue files a check has taken: this prefix and the process's number.
const std::string takenprefix = ".soutfilez.";
// How long a writer that holds the taken soutfilez open is waited for.
constexpr uint32_t writerwait_ms = 30000;

struct takenfile {
  std::string path;
  // Open for writing while the check works from it: the checks of other
  // processes then leave it alone.
  platform::filehandle mark;
  size_t entries = 0;   // its lines that are work for this check
  bool fresh = false;   // soutfilez, renamed by this check
  uint32_t takenat = 0; // platform::millis() at the rename
};

// The text up to its last line end, as far as a text file goes.
std::string wholelines(const std::string &content) {
  std::string text = content.substr(0, content.find('\x1a'));
  size_t end = text.find_last_of("\r\n");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

size_t queuedlines(const std::string &queue) {
  return fileexists(queue) ? textlines(platform::read_whole(queue)).size() : 0;
}

// Takes and puts back happen under the lock of tmpdir, so no check sees
// another's file before it is marked. First come the files of checks that
// ended without putting them back (nobody holds them open for writing any
// more), then soutfilez. False when soutfilez is there but cannot be
// renamed.
bool takequeue(const std::string &queue, std::vector<takenfile> &taken) {
  dirlock lock(settings.tmpdir);
  std::vector<std::string> left;
  for (auto &e : platform::list_dir(settings.tmpdir))
    if (e.isreg && !e.islink && e.name.starts_with(takenprefix)) left.push_back(tmpfile(e.name));
  std::sort(left.begin(), left.end());
  for (auto &path : left) {
    platform::filehandle f = platform::open_read_if_exists(path);
    if (!f.open() || platform::other_writers(f) == platform::writerstate::some) continue;
    taken.push_back({path, platform::open_append(path)});
  }
  if (!fileexists(queue)) return true;
  std::string mine;
  platform::create_temp_beside(queue, takenprefix, mine).close();
  if (platform::rename_error(queue, mine) != 0) {
    platform::remove_file(mine);
    return !fileexists(queue);
  }
  taken.push_back({mine, platform::open_append(mine), 0, true, platform::millis()});
  return true;
}

// The lines of the taken files that end in a line end, in their order.
std::vector<std::string> worklines(std::vector<takenfile> &taken) {
  std::vector<std::string> lines;
  for (auto &t : taken) {
    std::vector<std::string> own = textlines(wholelines(platform::read_whole(t.path)));
    t.entries = own.size();
    lines.insert(lines.end(), own.begin(), own.end());
  }
  return lines;
}

// A writer of the script may have looked the name up just before the
// rename and still be inside its open, which no system call tells; after
// that it holds the file open until its line is in. A stop does not cut
// this wait short, so it sleeps rather than waits on the stop signal.
void waitforwriters(const takenfile &t) {
  platform::filehandle f = platform::open_read_if_exists(t.path);
  for (;;) {
    uint32_t waited = platform::millis() - t.takenat, grace = holdgrace_ms.load();
    if (waited >= grace && (!f.open() || waited >= grace + writerwait_ms ||
                            platform::other_writers(f) != platform::writerstate::some))
      return;
    platform::sleep_ms(5);
  }
}

// Appends every line of the taken files beyond the first done of the work
// to soutfilez, in one write, and removes the taken files. A last line
// without its line end gets one, so that the script's next line does not
// run on into it. Should the append fail, the taken files stay for the
// next check, which then runs some lines twice rather than lose one. The
// number of lines queued.
size_t giveback(const std::string &queue, std::vector<takenfile> &taken, size_t done) {
  dirlock lock(settings.tmpdir);
  for (auto &t : taken) t.mark.close();
  for (auto &t : taken)
    if (t.fresh) waitforwriters(t);
  std::vector<std::string> rest;
  for (auto &t : taken) {
    size_t ran = std::min(done, t.entries);
    done -= ran;
    if (!fileexists(t.path)) continue;
    std::vector<std::string> lines = textlines(platform::read_whole(t.path), std::string::npos);
    rest.insert(rest.end(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(ran, lines.size())), lines.end());
  }
  if (!rest.empty() && !platform::append_once(queue, crlftext(rest))) {
    platform::outln(queue + ": cannot be written. The files not checked wait for the next check.");
    return rest.size() + queuedlines(queue);
  }
  for (auto &t : taken) platform::remove_file(t.path);
  return queuedlines(queue);
}
} // namespace

void checkhold(platform::stopsignal &stop) {
  std::string queue = tmpfile("soutfilez");
  std::vector<takenfile> taken;
  bool took = takequeue(queue, taken);
  if (!took) platform::outln(queue + ": cannot be taken for the check.");
  if (taken.empty()) {
    if (took) platform::outln("No files in check hold.");
    platform::outln("done.");
    return;
  }
  std::vector<std::string> lines = worklines(taken);
  platform::outln("Files: " + inttostr(static_cast<long long>(lines.size())) + ". ");
  std::string program = joinpath(settings.binpath, "kelvra");
  platform::runoptions opt;
  opt.cwd = settings.binpath;
  // Input from /dev/null, as for every child. The keys are the daemon's;
  // so is Ctrl-C, which must not end a run in the middle of its moves.
  opt.owngroup = true;
  for (size_t done = 0; done < lines.size(); ++done) {
    if (stop.requested()) {
      platform::outln("Hold check stopped: " + inttostr(static_cast<long long>(giveback(queue, taken, done))) +
                      " files stay in the queue.");
      return;
    }
    std::string file = joinpath(settings.s_updir, lines[done]);
    platform::outln("file: " + file);
    platform::run_program({program, "1", file, "--verbose"}, opt);
  }
  giveback(queue, taken, lines.size());
  platform::outln("done.");
}

namespace {
// The daily check: the queued uploads, then the index of the board's
// files for the duplicate check, walked while the board is quiet.
void dailycheck(platform::stopsignal &stop) {
  checkhold(stop);
  if (settings.dupecheck == dupemode::no || stop.requested()) return;
  walkfigures fig;
  if (updateindex(fig, {}, [&stop] { return stop.requested(); }))
    platform::outln("dupeindex: " + inttostr(fig.files) + " files, " + inttostr(fig.hashed) + " hashed, " +
                    inttostr(fig.dropped) + " gone.");
}
} // namespace

void startcheckhold(platform::worker &w) {
  if (platform::workerrunning(w)) {
    platform::outln("Check hold already running.");
    return;
  }
  platform::startworker(w, dailycheck);
}
