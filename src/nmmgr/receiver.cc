#include "nmmgr/receiver.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "platform/clock.h"

#include <algorithm>
#include <functional>

namespace {
// The next part of a batch follows as soon as the console can show it.
constexpr int nextpart_ms = 23;
// At the end a taken file is followed this much beyond the grace period in
// which a late writer may still add to it.
constexpr uint32_t endmargin_ms = 1000;

using keeper = std::function<void(const nodemsgrec &)>;

void finishtaken(nodemsgreceiver &r, const keeper &keep) {
  r.takenew = false;
  uint32_t since = platform::millis();
  while (!r.taken.empty() && platform::millis() - since < r.grace_ms + endmargin_ms) {
    pollnodemsgs(r, keep);
    if (!r.taken.empty()) platform::sleep_ms(nextpart_ms);
  }
}
} // namespace

void receivemessages(consolestate &s, platform::stopsignal &stop) {
  dbg("Daemon process running ...");
  dbg("** dbg: bbbsmsg file is: " + nodemsgpath(s.node));
  keeper keep = [&s](const nodemsgrec &rec) { keeprecord(s, rec); };
  nodemsgreceiver r;
  startnodemsgreceiver(r, s.node);
  uint32_t runnings = 0;
  bool waiting = false;
  int pause;
  do {
    bool enabled = s.enabled.load();
    if (enabled) ++runnings;
    // New records are taken only once every earlier one is handed over:
    // while the console is busy they wait in the file, for the board.
    r.takenew = enabled && !waiting && !s.newmsgs.load();
    pollnodemsgs(r, keep);
    waiting = handover(s);
    ++s.receiverpasses;
    pause = waiting ? std::min(settings.dossleep, nextpart_ms) : settings.dossleep;
    dbg2("** dbg: reading [" + inttostr(runnings) + "]...");
  } while (!stop.wait_ms(pause));
  finishtaken(r, keep);
}
