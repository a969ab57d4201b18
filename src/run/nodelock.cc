#include "run/nodelock.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/environ.h"
#include "platform/threads.h"

#include <optional>

// Five minutes: far longer than a board's run waits for its archivers and
// scanner on any ordinary upload, short enough that a caller is not kept
// waiting for a run that hangs.
std::atomic<uint32_t> noderunwait_ms{300000};

namespace {
// Held for the whole life of the process.
std::optional<platform::filehandle> runlock, msglock;
std::atomic<bool> runheld{false};

constexpr int retry_ms = 20;

std::string holderof(const std::string &path) {
  platform::filehandle f = platform::open_read_if_exists(path);
  if (!f.open()) return "?";
  char buf[32];
  size_t n = platform::read_at(f, buf, sizeof buf - 1, 0);
  std::string text(buf, n);
  std::string pid = nthword(replacestr("\r", replacestr("\n", text, " "), " "), 1);
  return pid.empty() ? "?" : pid;
}

// The lock file with the lock taken, or an empty handle while another
// process holds it.
platform::filehandle trytake(const std::string &path) {
  platform::filehandle f = platform::open_append(path);
  if (!platform::try_lock(f)) return {};
  // Over the last holder's number: a reader meanwhile finds a whole
  // number first on the line.
  platform::write_over(f, inttostr(platform::own_pid()) + "\r\n");
  return f;
}
} // namespace

std::string noderunholder(long long node) { return holderof(noderunlockpath(node)); }

std::string noderunlockpath(long long node) { return nodefile("lock-run-", node); }
std::string nodemsglockpath(long long node) { return nodefile("lock-msg-", node); }

bool holdnoderun(long long node) {
  if (runlock) return true;
  std::string path = noderunlockpath(node);
  platform::filehandle f = trytake(path);
  if (!f.open()) {
    std::string holder = holderof(path);
    platform::outln("node " + inttostr(node) + ": another run (pid " + holder + ") is at work; waiting for it.");
    for (uint32_t waited = 0; !f.open(); waited += retry_ms) {
      if (waited >= noderunwait_ms.load()) return false;
      platform::sleep_ms(retry_ms);
      f = trytake(path);
    }
  }
  runlock.emplace(std::move(f));
  runheld = true;
  return true;
}

bool noderunheld() { return runheld.load(); }

bool trynoderun(long long node) {
  if (runlock) return true;
  platform::filehandle f = trytake(noderunlockpath(node));
  if (!f.open()) return false;
  runlock.emplace(std::move(f));
  runheld = true;
  return true;
}

void holdnodereceiver(long long node) {
  if (msglock) return;
  std::string path = nodemsglockpath(node);
  platform::filehandle f = trytake(path);
  if (!f.open())
    stop("node " + inttostr(node) + ": its messages are taken by another Kelvra (pid " + holderof(path) +
             "), an answer daemon or a console. quitting.",
         1);
  msglock.emplace(std::move(f));
}
