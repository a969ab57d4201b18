#include "nmmgr/receiver.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/settings.h"

#include <algorithm>

namespace {
// The next part of a batch follows as soon as the console can show it.
constexpr int nextpart_ms = 23;

using takeway = size_t (*)(nodemsgreceiver &, const std::function<void(const nodemsgrec &)> &);

// Records taken from the node's file, by one poll or by the finish at the
// end, are kept in the state at once; a crash meanwhile waits until they
// are there.
void takeinto(consolestate &s, nodemsgreceiver &r, takeway take) {
  s.receiving.store(true);
  take(r, [&s](const nodemsgrec &rec) { keeprecord(s, rec); });
  {
    std::lock_guard<std::mutex> g(s.m);
    s.journals.insert(s.journals.end(), r.kept.begin(), r.kept.end());
  }
  r.kept.clear();
  s.receiving.store(false);
}
} // namespace

void receivemessages(consolestate &s, platform::stopsignal &stop) {
  dbg("Daemon process running ...");
  dbg("** dbg: bbbsmsg file is: " + nodemsgpath(s.node));
  nodemsgreceiver r;
  r.keepjournals = true;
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
    // Every record taken so far is shown: their journals may go.
    if (holdsnone(s)) releasejournals(s);
    takeinto(s, r, pollnodemsgs);
    waiting = handover(s);
    ++s.receiverpasses;
    pause = waiting ? std::min(settings.dossleep, nextpart_ms) : settings.dossleep;
    dbg2("** dbg: reading [" + inttostr(runnings) + "]...");
  } while (!stop.wait_ms(pause));
  // What late writers still put into the files taken goes with the end.
  takeinto(s, r, finishnodemsgs);
}
