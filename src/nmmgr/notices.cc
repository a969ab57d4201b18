#include "nmmgr/notices.h"
#include "base/strutil.h"
#include "console/colour.h"
#include "console/cpbridge.h"

namespace {
void showmessage(const nodemsgrec &m) {
  setcolor(7);
  conoutln(inttostr(m.fromnode) + ": " + printable(m.text));
}

// The watcher's last request, when it changes the state; one that does
// not stays pending.
bool showstaterequest(consolestate &s) {
  staterequest r = s.request.load();
  if (r == staterequest::none) return false;
  bool want = r == staterequest::enable;
  if (want == s.enabled.load() || !s.request.compare_exchange_strong(r, staterequest::none)) return false;
  s.enabled.store(want);
  conoutln("");
  conoutln(want ? "Nodemessagemanager enabled." : "Nodemessagemanager disabled.");
  return true;
}

// Shown under the lock, so an end on another thread waits for it to be
// on the screen.
bool showbatch(consolestate &s) {
  if (!s.newmsgs.load()) return false;
  std::lock_guard<std::mutex> g(s.m);
  if (!s.newmsgs.load()) return false; // the end took it meanwhile
  if (!s.continuing) conoutln("");
  for (const nodemsgrec &m : s.batch) showmessage(m);
  s.batch.clear();
  s.continuing = s.more;
  s.newmsgs.store(false);
  return !s.continuing;
}
} // namespace

bool shownotices(consolestate &s) {
  bool state = showstaterequest(s);
  bool batch = showbatch(s);
  return state || batch;
}

void showmessages(const std::vector<nodemsgrec> &msgs) {
  if (msgs.empty()) return;
  conoutln("");
  for (const nodemsgrec &m : msgs) showmessage(m);
}
