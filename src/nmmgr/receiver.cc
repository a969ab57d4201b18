#include "nmmgr/receiver.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "platform/clock.h"

#include <algorithm>

namespace {
// The next part of a batch follows as soon as the console can show it.
constexpr int nextpart_ms = 23;
// At the end a taken file is followed this much beyond the grace period in
// which a late writer may still add to it.
constexpr uint32_t endmargin_ms = 1000;

// One look at the node's file. Records taken from it are kept in the
// state at once; a crash meanwhile waits until they are there.
void takeinto(consolestate &s, nodemsgreceiver &r) {
  s.receiving.store(true);
  pollnodemsgs(r, [&s](const nodemsgrec &rec) { keeprecord(s, rec); });
  s.receiving.store(false);
}

void finishtaken(consolestate &s, nodemsgreceiver &r) {
  r.takenew = false;
  uint32_t since = platform::millis();
  while (!r.taken.empty() && platform::millis() - since < r.grace_ms + endmargin_ms) {
    takeinto(s, r);
    if (!r.taken.empty()) platform::sleep_ms(nextpart_ms);
  }
}
} // namespace

void receivemessages(consolestate &s, platform::stopsignal &stop) {
  dbg("Daemon process running ...");
  dbg("** dbg: bbbsmsg file is: " + nodemsgpath(s.node));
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
    takeinto(s, r);
    waiting = handover(s);
    ++s.receiverpasses;
    pause = waiting ? std::min(settings.dossleep, nextpart_ms) : settings.dossleep;
    dbg2("** dbg: reading [" + inttostr(runnings) + "]...");
  } while (!stop.wait_ms(pause));
  finishtaken(s, r);
}
