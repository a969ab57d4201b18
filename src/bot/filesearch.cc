#include "bot/filesearch.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "bbbs/filearea.h"
#include "bbbs/nodemsg.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/dirs.h"
#include "platform/threads.h"
#include "records/descfile.h"

#include <deque>
#include <mutex>
#include <vector>

std::atomic<uint32_t> f_rqst{0};

namespace {

struct searchstate {
  std::string keyword;
  long long node = 0;
  int32_t matches = 0;
};

std::mutex queuelock;
std::deque<searchstate> queue; // under queuelock
// Started by the first request, then waiting for the next one until it
// is stopped. Started and stopped by the thread that calls filesearch.
platform::worker searcher;

bool contains(const std::string &text, const std::string &keyword) {
  return !keyword.empty() && text.find(keyword) != std::string::npos;
}

// The names a search looks at: regular files, links followed, without the
// hidden ones whose names begin with a dot.
std::vector<std::string> listedfiles(const std::string &dir) {
  std::vector<std::string> names;
  for (std::string &n : platform::list_regular_files(dir))
    if (n[0] != '.') names.push_back(std::move(n));
  return names;
}

// One area of the list; false when the search is to stop.
bool searcharea(searchstate &s, const filearea &a, const platform::stopsignal &stop) {
  if (!areaopen(a)) return true;
  const std::string &area = a.name, &dir = a.dir;
  std::vector<std::string> names = listedfiles(dir);
  if (names.empty()) return true;
  for (const descrec &d : getdescs(dir, names)) {
    if (stop.requested()) return false;
    if (lowercase(d.name) == "descript.ion") continue;
    bool hit = d.text.empty() ? namecontains(d.name, s.keyword) : desccontains(d.text, s.keyword);
    if (!hit) continue;
    sendnodemsg(s.node, "search: " + area + "/" + d.name);
    ++s.matches;
  }
  return true;
}

void runsearch(searchstate &s, const platform::stopsignal &stop) {
  ++f_rqst;
  std::string list = arealistpath();
  if (!fileexists(list)) {
    dbg(list + ": no such file.");
  } else {
    for (const filearea &a : readareas(list)) {
      if (stop.requested()) return;
      if (!searcharea(s, a, stop)) return;
    }
  }
  sendnodemsg(s.node, "search: " + inttostr(s.matches) + " matches.");
}

// The next queued search; false when none is waiting.
bool nextsearch(searchstate &s) {
  std::lock_guard<std::mutex> g(queuelock);
  if (queue.empty()) return false;
  s = std::move(queue.front());
  queue.pop_front();
  return true;
}

void dropqueue() {
  std::lock_guard<std::mutex> g(queuelock);
  queue.clear();
}

} // namespace

void filesearch(long long node, const std::string &keyword) {
  dbg("File search request: node: " + inttostr(node) + ", \"" + keyword + "\"");
  // A worker asked to stop ends without looking at the queue again; the
  // new one is started (the old one awaited) before the request is queued,
  // so the old one cannot take it on its way out.
  if (!platform::workerrunning(searcher) || searcher.stop.requested()) platform::startworker(searcher, searchrun);
  {
    std::lock_guard<std::mutex> g(queuelock);
    queue.push_back({cut(keyword), node, 0});
  }
  searcher.stop.wake();
}

void searchrun(platform::stopsignal &stop) {
  platform::lower_thread_priority();
  while (!stop.requested()) {
    searchstate s;
    if (nextsearch(s)) runsearch(s, stop);
    else if (stop.wait_for_work()) return;
  }
}

void requestsearchstop() {
  searcher.stop.request();
  dropqueue();
}

void stopfilesearch() {
  requestsearchstop();
  platform::stopworker(searcher);
  // What came after the stop was asked goes too.
  dropqueue();
}

bool namecontains(const std::string &name, const std::string &keyword) { return contains(name, keyword); }
bool desccontains(const std::string &text, const std::string &keyword) { return contains(text, keyword); }
