#include "bot/checkhold.h"
#include "base/callertext.h"
#include "base/dirlock.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/environ.h"
#include "platform/files.h"
#include "platform/process.h"
#include "records/fileindex.h"
#include "records/laterqueue.h"
#include "upload/rescan.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

std::atomic<uint32_t> holdgrace_ms{2000};
std::string holdprogram;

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
  bool fresh = false;   // soutfilez, renamed by this check
  uint32_t takenat = 0; // platform::millis() at the rename
};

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
  laterqueuetaken();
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
  taken.push_back({mine, platform::open_append(mine), true, platform::millis()});
  return true;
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

// The lines of the taken files, in their order. Nobody writes into them
// any more (the check has waited for the writers), so a last line without
// its line end is as whole as the rest.
std::vector<std::string> worklines(std::vector<takenfile> &taken) {
  std::vector<std::string> lines;
  for (auto &t : taken) {
    if (t.fresh) {
      // The mark is a writer too; meanwhile the lock keeps other checks off.
      dirlock lock(settings.tmpdir);
      t.mark.close();
      waitforwriters(t);
      t.mark = platform::open_append(t.path);
    }
    std::string text = platform::read_whole(t.path);
    std::vector<std::string> own = textlines(text.substr(0, text.find('\x1a')), std::string::npos);
    lines.insert(lines.end(), own.begin(), own.end());
  }
  return lines;
}

// Appends every line of the work that was not checked to soutfilez, in
// one write, and removes the taken files. Should the append fail, the
// taken files stay for the next check, which then runs some lines twice
// rather than lose one. The number of lines queued.
size_t giveback(const std::string &queue, std::vector<takenfile> &taken, const std::vector<std::string> &rest) {
  dirlock lock(settings.tmpdir);
  for (auto &t : taken) t.mark.close();
  if (!rest.empty() && !platform::append_once(queue, crlftext(rest))) {
    problemline(queue + ": cannot be written. The files not checked wait for the next check.");
    return rest.size() + queuedlines(queue);
  }
  for (auto &t : taken) platform::remove_file(t.path);
  return queuedlines(queue);
}

// A queue line is the file's name, relative to the upload directory, and
// may carry its uploader after a tab: "NAME<TAB>UPLOADER".
struct queued {
  std::string name, uploader;
};

queued queueline(const std::string &line) {
  size_t tab = line.rfind('\t');
  if (tab == std::string::npos) return {line, ""};
  return {line.substr(0, tab), line.substr(tab + 1)};
}

// The child runs on the bot's own node, never on a caller's: its result
// files, work directory and user information are the check's alone. The
// user information names the file's uploader (or nobody) and asks for no
// progress messages, which would go to the bot itself.
void setuploader(long long node, const std::string &uploader) {
  writelines(nodefile("sin", node), {uploader.empty() ? std::string("unknown uploader") : uploader, "-"});
}

// A file is checked once its run has ended with a verdict: status 0 and
// "ok" in sout (ok, noarch, corrupt or virus). A run that could not start,
// a configuration error or a crash judged nothing. A run that could not
// check it now (later) has queued it again itself.
bool judged(long long node, int status) {
  if (status != 0) return false;
  std::string sout = nodefile("sout", node);
  if (!fileexists(sout)) return false;
  std::vector<std::string> lines = readlines(sout);
  return !lines.empty() && lines[0] == "ok";
}

// A bare name: a path, "." or ".." would reach past the upload directory,
// and whatever a line names there is neither checked nor moved.
bool inupdir(const std::string &name) {
  return name.empty() || (name.find(platform::pathsep) == std::string::npos && name != "." && name != "..");
}

bool missing(const std::string &path) { return !fileexists(path) && !fileexists(lowercase(path)); }

// A file's run, as verbose as the daemon: its debug trace belongs in the
// daemon's output only when the SysOp asked for the daemon's.
std::vector<std::string> runargs(const std::string &program, long long node, const std::string &file,
                                 const std::string &sconf) {
  std::vector<std::string> args = {program, inttostr(node), file};
  if (runstate.verbose2) args.push_back("--verbose2");
  else if (runstate.verbose) args.push_back("--verbose");
  args.push_back("sconf=" + sconf);
  return args;
}
} // namespace

void checkhold(platform::stopsignal &stop) {
  std::string queue = tmpfile("soutfilez");
  std::vector<takenfile> taken;
  bool took = takequeue(queue, taken);
  if (!took) problemline(queue + ": cannot be taken for the check.");
  if (taken.empty()) {
    if (took) screenln("No files in check hold.");
    screenln("done.");
    return;
  }
  std::vector<std::string> lines = worklines(taken);
  screenln("Files: " + inttostr(static_cast<long long>(lines.size())) + ". ");
  // The program this daemon runs, with its configuration: a copy in
  // binpath may be missing or of another version.
  std::string program = holdprogram.empty() ? platform::self_executable() : holdprogram;
  std::string sconf = platform::absolute_path(configpath());
  long long node = settings.node;
  platform::runoptions opt;
  if (platform::stat_path(settings.binpath).isdir) opt.cwd = settings.binpath;
  // Input from /dev/null, as for every child. The keys are the daemon's;
  // so is Ctrl-C, which must not end a run in the middle of its moves.
  opt.owngroup = true;
  std::vector<std::string> rest;
  size_t done = 0;
  for (; done < lines.size() && !stop.requested(); ++done) {
    queued q = queueline(lines[done]);
    if (!inupdir(q.name)) {
      problemline("file: " + q.name + ": refused: a queue line names a file of the upload directory; it leaves the queue.");
      continue;
    }
    std::string file = joinpath(settings.s_updir, q.name);
    screenln("file: " + file);
    setuploader(node, q.uploader);
    platform::remove_file(nodefile("sout", node));
    int status = program.empty() ? 127 : platform::run_program(runargs(program, node, file, sconf), opt);
    if (judged(node, status)) continue;
    if (q.name.empty() || missing(file)) {
      screenln("file: " + file + ": no such file; it leaves the queue.");
      continue;
    }
    problemline("file: " + file + ": not checked (status " + inttostr(status) + "); it stays in the queue.");
    rest.push_back(lines[done]);
  }
  bool stopped = done < lines.size();
  rest.insert(rest.end(), lines.begin() + static_cast<std::ptrdiff_t>(done), lines.end());
  size_t queued = giveback(queue, taken, rest);
  if (stopped) screenln("Hold check stopped: " + inttostr(static_cast<long long>(queued)) + " files stay in the queue.");
  else screenln("done.");
}

namespace {
// The daily check: the queued uploads, then the index of the board's
// files for the duplicate check and the re-scan, walked while the board is
// quiet, then the re-scan when the signatures changed since the last one.
void dailycheck(platform::stopsignal &stop) {
  checkhold(stop);
  if ((settings.dupecheck == dupemode::no && !rescanon()) || stop.requested()) return;
  walkfigures fig;
  auto stopped = [&stop] { return stop.requested(); };
  if (updateindex(fig, {}, stopped))
    screenln("dupeindex: " + inttostr(fig.files) + " files, " + inttostr(fig.hashed) + " hashed, " +
                    inttostr(fig.dropped) + " gone.");
  if (!rescanon() || stop.requested()) return;
  rescanfigures rf;
  if (rescanboard(rescanwhen::signatureschanged, rf, {}, stopped) && rf.listed)
    screenln("rescan: " + inttostr(rf.clean) + " clean, " + inttostr(rf.infected) + " infected, " +
             inttostr(rf.notlooked) + " not looked at.");
}
} // namespace

void startcheckhold(platform::worker &w) {
  if (platform::workerrunning(w)) {
    screenln("Check hold already running.");
    return;
  }
  platform::startworker(w, dailycheck);
}

void startlatercheck(platform::worker &w) {
  if (!platform::workerrunning(w)) platform::startworker(w, checkhold);
}
