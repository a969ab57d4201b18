#include "nmmgr/consolestate.h"
#include "base/runstate.h"
#include "platform/threads.h"

#include <algorithm>

void keeprecord(consolestate &s, const nodemsgrec &rec) {
  if (rec.filter != nodemsgtextfilter) {
    dbg("** dbg: -> Filter<>49");
    return;
  }
  std::lock_guard<std::mutex> g(s.m);
  s.waiting.push_back(rec);
}

bool handover(consolestate &s) {
  std::lock_guard<std::mutex> g(s.m);
  if (!s.newmsgs.load() && !s.waiting.empty()) {
    size_t n = std::min(handoversize, s.waiting.size());
    s.batch.assign(s.waiting.begin(), s.waiting.begin() + static_cast<long>(n));
    s.waiting.erase(s.waiting.begin(), s.waiting.begin() + static_cast<long>(n));
    s.more = !s.waiting.empty();
    // Set last, when batch and more are in place. 100 records go over as 43, 43 and 14, with more
    // false at the third.
    s.newmsgs.store(true);
  }
  return !s.waiting.empty();
}

bool holdsnone(consolestate &s) {
  std::lock_guard<std::mutex> g(s.m);
  return !s.newmsgs.load() && s.waiting.empty();
}

void releasejournals(consolestate &s) {
  std::lock_guard<std::mutex> g(s.m);
  releasenodemsgs(s.journals);
}

namespace {
std::vector<nodemsgrec> takelocked(consolestate &s) {
  std::vector<nodemsgrec> held;
  // The batch is older than waiting and goes first; with newmsgs false it is no longer pending and
  // is left out.
  if (s.newmsgs.load()) held = std::move(s.batch);
  held.insert(held.end(), s.waiting.begin(), s.waiting.end());
  s.batch.clear();
  s.waiting.clear();
  s.more = false;
  s.newmsgs.store(false);
  return held;
}
} // namespace

std::vector<nodemsgrec> takeheld(consolestate &s) {
  std::lock_guard<std::mutex> g(s.m);
  return takelocked(s);
}

std::vector<nodemsgrec> takeheldatcrash(consolestate &s) {
  for (int i = 0; i < 100 && s.receiving.load(); ++i) platform::sleep_ms(10);
  std::unique_lock<std::mutex> g(s.m, std::defer_lock);
  for (int i = 0; i < 100 && !g.try_lock(); ++i) platform::sleep_ms(10);
  // Without the lock the lists may be changing, so nothing is taken.
  if (!g.owns_lock()) return {};
  return takelocked(s);
}
