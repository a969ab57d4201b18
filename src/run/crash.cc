#include "run/crash.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/threads.h"
#include "run/resultfiles.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {
std::atomic<bool> handler_entered{false};
// Set by a stop before it waits for the step in hand.
std::atomic<bool> stopping{false};
std::mutex steplock;
thread_local bool in_handler = false;

const std::map<int, const char *> &texts() {
  static const std::map<int, const char *> t = {
      {1, "invalid function number."}, {2, "missing file."}, {3, "missing path."},
      {4, "too many open files."}, {5, "denied access to file."}, {6, "invalid file handle."},
      {12, "invalid file access code."}, {15, "invalid drive number."},
      {16, "try to remove current directory."}, {17, "try to rename across drives."},
      {18, "error: no more files."}, {100, "disk read error."}, {101, "disk write error."},
      {102, "unassigned file."}, {103, "unopened file."}, {104, "unopened file for input."},
      {105, "unopened file for output."}, {106, "invalid numeric format."},
      {150, "disk write-protect."}, {151, "bad drive request struct length."},
      {152, "drive not ready."}, {154, "CRC error."}, {156, "disk seek error."},
      {157, "unknown media type."}, {158, "sector not found."}, {159, "printer out of paper."},
      {160, "device write fault."}, {161, "device read fault."}, {162, "hardware failure."},
      {200, "division by zero."}, {201, "range check error."}, {202, "stack overflow error."},
      {203, "heap overflow error."}, {204, "invalid pointer operation."},
      {205, "floating point overflow."}, {206, "floating point underflow."},
      {207, "invalid floating point operation."}, {210, "uninitialized object."},
      {211, "call to abstract method."}, {212, "stream registration error."},
      {213, "collection index out of range."}, {214, "collection overflow error."},
      {215, "arithmetic overflow error."}, {216, "general protection fault."},
  };
  return t;
}
} // namespace

std::string hex8(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 15];
  return s;
}

std::string errortext(int code) {
  auto it = texts().find(code);
  return it == texts().end() ? std::string() : std::string(it->second);
}

namespace {
// Whether this thread may end the run: the first of the crash handler and
// a stop from outside. The others wait for the process to end.
bool takeend() {
  if (in_handler) {
    return true;
  }
  if (handler_entered.exchange(true)) return false;
  in_handler = true;
  return true;
}
} // namespace

void crashhandler(int code, uint32_t location) {
  if (in_handler) {
    // Failed while writing the result files: the plain report, and the
    // failure's code as the exit status.
    platform::outln("Runtime error " + inttostr(code) + " at " + hex8(location));
    platform::exit_process(code);
  }
  if (!takeend()) {
    // Another thread is already reporting; it ends the process.
    for (;;) platform::sleep_ms(1000);
  }
  platform::run_restore_hook();
  platform::outln("> Mulo meditation:");
  platform::outln("> ----------------");
  problemline("> meditation caused by " + errortext(code) + " (" + inttostr(code) + " @" + hex8(location) + ")");
  platform::outln("> writing: " + nodefile("srun"));
  platform::outln("> writing: " + nodefile("sout"));
  // What the failed operation was on, so the SysOp need not guess; a new
  // file of our own is named by its directory.
  std::string on = platform::failed_path();
  if (namepart(on).starts_with(".kelvra-")) on = dirpart(on) + " (a new file there)";
  if (!on.empty()) problemline("> on: " + on);
  // Without its work directory (no tmpdir read yet, or one that is not
  // there) the run has no result files to mark.
  // A verdict that stands (its file published) is what the script reads.
  if (workdirfound()) {
    soutrecord h = lastsout();
    if (!verdictstands()) h.sout_status = "crash";
    endcrashed(h);
  }
  platform::end_watched_children();
  platform::exit_process(exit_crash);
}

namespace {
// The stop's end is given on the stop's thread; this one waits for it.
[[noreturn]] void awaitstop() {
  for (;;) platform::sleep_ms(1000);
}
} // namespace

runstep::runstep() {
  steplock.lock();
  if (!stopping) return;
  steplock.unlock();
  awaitstop();
}

runstep::~runstep() { steplock.unlock(); }

void nostepafterstop() {
  if (stopping) awaitstop();
}

void stopbysignal(int sig) {
  stopping = true;
  // Held until the process ends: the step in hand ends, none begins.
  steplock.lock();
  if (!takeend()) return;
  platform::run_restore_hook();
  std::string name = sig == platform::sig_hup ? "SIGHUP" : sig == platform::sig_term ? "SIGTERM" : "signal " + inttostr(sig);
  if (verdictstands()) {
    problemline("Stopped by " + name + " after the verdict: it stands (" + lastsout().sout_result + ").");
    endstopped(0);
  }
  problemline("Stopped by " + name + ": the upload stays where it is, unjudged.");
  endstopped(128 + sig);
}

void catchuploadstops() {
  platform::catch_stop_signals({platform::sig_term, platform::sig_hup}, stopbysignal);
}

void installcrashhandler() {
  platform::set_failure_hook(crashhandler);
  platform::install_fault_handlers();
  setrunendprocedure(endofrun);
}
