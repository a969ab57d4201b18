#include "run/resultfiles.h"
#include "base/callertext.h"
#include "base/dirops.h"
#include "base/replacefile.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/nodelock.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {
// idle before runstart, open while "run" stands in srun, closed once the
// run's end is written.
enum class runphase { idle, open, closed };
std::atomic<runphase> phase{runphase::idle};
std::atomic<bool> judged{false};
// One writer of the result files at a time: the main thread, the crash
// handler or the stop of a signal. An end that marks the run keeps it
// until the process is gone, so nothing written after the mark can stand
// in the files.
std::recursive_mutex resultlock;
// Read by the crash handler on whichever thread fails.
std::atomic<std::shared_ptr<const soutrecord>> written{std::make_shared<const soutrecord>()};

// Below this much room on its disk no new file may fit beside a result file.
constexpr int64_t resultroom = 64 * 1024;

// A result file is rewritten several times a run: swapped into place,
// never renamed over the old one (see replacement::commitswap).
void writeresult(const std::string &path, const std::vector<std::string> &lines) {
  swapinfile(path, crlftext(lines));
}

// A result file made where none is (not even a link).
void makeifmissing(const std::string &path, const std::vector<std::string> &lines) {
  if (!platform::lstat_path(path).exists) writeresult(path, lines);
}

std::vector<std::string> soutlines(const soutrecord &h) {
  // The script echoes line 3 to the caller: a name the caller chose must
  // reach it as text.
  return {cut(filetext(h.sout_status)), cut(filetext(h.sout_result)), cut(filetext(h.sout_detail)),
          cut(filetext(h.sout_extra))};
}

// A result file an end marks: replaced as always where the work directory
// takes a new file; where it takes none (no permission, a full disk), the
// file there is rewritten in place, so the script reads the end of this
// run and not the verdict of the last one.
void writelast(const std::string &path, const std::vector<std::string> &lines) {
  std::string dir = dirpart(path) + ".";
  int64_t room = platform::free_bytes(dir);
  if (platform::dir_writable(dir) && (room < 0 || room >= resultroom)) writeresult(path, lines);
  else if (!platform::rewrite_in_place(path, crlftext(lines))) problemline(path + ": cannot be written.");
}

// Whether an end without a verdict must tell the script: it waits on a
// started run, and on every upload run of a node it can find.
bool scriptwaits() {
  runphase p = phase.load();
  if (p == runphase::open) return true;
  // Before its start a run marks the node only when no other run holds it:
  // that run's marker and verdict are its own.
  return p == runphase::idle && runstate.traits.uploadrun && runstate.nodeknown && workdirfound() && trynoderun(runstate.node);
}

// "crash" into sout and "-" into srun; the lock stays taken.
void markcrashed() {
  resultlock.lock();
  if (!scriptwaits()) return;
  soutrecord h = *written.load();
  if (!judged) h.sout_status = "crash";
  endcrashed(h);
}

// Whether the last run on this node ended in order: "-" in its marker and
// no crash in its verdict. Only a run that did not (killed, or ended by
// the crash handler) can have left files behind.
// After a power cut either may hold NUL bytes or be empty (their data
// reaches the device after the swap): only whole text counts, so a run cut
// short is never taken for one that ended.
bool lastrunended() {
  auto wholetext = [](const std::string &path) {
    std::string text;
    platform::read_if_readable(path, text, true);
    bool whole = text.size() >= 2 && text.ends_with("\r\n") && text.find('\0') == std::string::npos;
    return whole ? text : std::string();
  };
  std::vector<std::string> sout = textlines(wholetext(nodefile("sout")));
  return wholetext(nodefile("srun")) == "-\r\n" && !sout.empty() && sout[0] != "crash";
}

// What killed runs on this node left behind: the archivers' staging
// directory, and, after a run that did not end in order, named temporary
// files of dead processes in the work directory. Only Kelvra's own
// directory is swept: a name says nothing of whose a file is, and an
// upload or a quarantined file may be named like one of Kelvra's (the new
// files Kelvra writes elsewhere have no name until they are put in place).
void removeleftovers() {
  cleardir(archdir(runstate.node));
  if (lastrunended()) return;
  if (!settings.tmpdir.empty()) removestaletemps(settings.tmpdir);
}

// What a stopped run unpacked goes with it, once no child of its writes
// there: up to unpacklimit MiB would wait for the node's next run. Only
// the node's own real directories are emptied, never through a link.
void clearnodework() {
  if (!runstate.nodeknown || !workdirfound()) return;
  for (const std::string &dir : {workdir(runstate.node), archdir(runstate.node)}) {
    platform::fileinfo fi = platform::lstat_path(dir);
    if (!fi.isdir || fi.islink) continue;
    platform::open_tree(dir);
    cleardir(dir);
  }
}
} // namespace

bool workdirfound() {
  const std::string &t = settings.tmpdir;
  return !t.empty() && t[0] == platform::pathsep && platform::stat_path(t).isdir;
}

void writesout(const soutrecord &h) {
  std::lock_guard<std::recursive_mutex> hold(resultlock);
  std::string path = nodefile("sout");
  dbg("** dbg: writing hostscript information file:" + path);
  written.store(std::make_shared<const soutrecord>(h));
  // The lines this process put there last stand there still (no other
  // process writes a node's sout while its run lock is held): the same
  // lines again change nothing a reader could see.
  static std::optional<std::pair<std::string, std::vector<std::string>>> inplace;
  std::pair<std::string, std::vector<std::string>> now{path, soutlines(h)};
  if (inplace == now) return;
  writeresult(path, now.second);
  inplace = std::move(now);
}

void endcrashed(const soutrecord &h) {
  resultlock.lock(); // never given back: the process ends after this
  phase = runphase::closed;
  // The verdict first: a script that sees "-" in srun reads sout at once,
  // and must not find the last run's verdict there.
  written.store(std::make_shared<const soutrecord>(h));
  writelast(nodefile("sout"), soutlines(h));
  writelast(nodefile("srun"), {"-"});
}

soutrecord lastsout() { return *written.load(); }

void makeresultfiles(long long node) {
  std::lock_guard<std::recursive_mutex> hold(resultlock);
  const std::pair<const char *, std::vector<std::string>> files[] = {
      {"srun", {"-"}}, {"sout", soutlines({})}, {"s_out", {" "}}};
  for (const auto &[base, lines] : files) makeifmissing(nodefile(base, node), lines);
}

void runstart() {
  // One run per node: its marker and verdict are this run's alone. The
  // wait comes before the result lock, so a stop meanwhile is not held up.
  // Past the wait the node's result files are the other run's, but its
  // script cannot tell whose verdict it will read there: "-" and the
  // verdict "crash" (judged: nothing, so no script passes either file).
  if (!holdnoderun(runstate.node)) {
    endcrashed({"crash", "busy", "", ""});
    stop("node " + inttostr(runstate.node) + ": still busy with another run (pid " + noderunholder(runstate.node) +
             ") after " + inttostr(noderunwait_ms.load() / 1000) + " seconds; this run checked nothing. quitting.",
         1);
  }
  std::lock_guard<std::recursive_mutex> hold(resultlock);
  removeleftovers();
  // Before the first run's "run": a sout the end can be written into.
  makeifmissing(nodefile("sout"), soutlines({}));
  phase = runphase::open;
  writeresult(nodefile("srun"), {"run"});
  writeresult(nodefile("s_out"), {" "});
}

void runend() {
  std::lock_guard<std::recursive_mutex> hold(resultlock);
  phase = runphase::closed;
  writeresult(nodefile("srun"), {"-"});
}

void closerun() {
  if (phase == runphase::open) runend();
}

int endofrun(int status) {
  std::lock_guard<std::recursive_mutex> hold(resultlock);
  if (status == 0 && phase != runphase::open) return 0;
  // A started run that stops before its verdict is a configuration error
  // (a missing list, hold-directory file or unpack line).
  if (status == 0) status = exit_configerror;
  markcrashed();
  phase = runphase::closed;
  return status;
}

void verdictgiven() { judged = true; }
bool verdictstands() { return judged; }

void endstopped(int status) {
  if (phase != runphase::closed) markcrashed();
  else resultlock.lock();
  // Last, so no thread of ours acts on a child that ends: its end is ours.
  platform::end_watched_children();
  clearnodework();
  platform::exit_process(status);
}
