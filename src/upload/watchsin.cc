/*
 * Polls the file at sinpath() on a worker thread and switches sinmode by its second line while a
 * run goes on. The caller owns the worker and passes the same one to start and stop.
 */
#include "upload/watchsin.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "platform/files.h"

std::atomic<uint32_t> watchsin_polls{0};

void watchsin(platform::stopsignal &stop) {
  const std::string path = sinpath();
  dbg("** dbg: thread: file is: " + path);
  platform::fileinfo info = platform::stat_path(path);
  // The time at the start is the baseline: what the file already holds is not read until its
  // modification time changes.
  int64_t t_w = info.mtime_ns;
  int64_t t_q = t_w, size = info.size;
  do {
    info = platform::stat_path(path);
    if (info.exists) {
      t_q = info.mtime_ns;
      size = info.size;
    }
    dbg2("dbg: thread: t_q:" + inttostr(t_q) + " t_w:" + inttostr(t_w));
    // A script that replaces sin by removing it first may leave a moment
    // without the file: try again at the next poll instead of failing.
    if (t_q != t_w && size != 0 && fileexists(path)) {
      std::vector<std::string> lines = readlines(path);
      std::string second = lines.size() > 1 ? lines[1] : std::string();
      // Any other second line, or none, leaves sinmode as it was.
      if (second == "1") sinmode = true;
      else if (second == "0") sinmode = false;
      dbg("** dbg: thread: MODE CHANGE #" + second + "(" + (sinmode ? "1" : "0") + ")");
      // Moved on only after a read, so a change seen while the file is empty or gone is tried
      // again at the next poll.
      t_w = t_q;
    }
    ++watchsin_polls;
  } while (!stop.wait_ms(settings.dossleep));
}

void startwatchsin(platform::worker &w) { platform::startworker(w, watchsin); }

void stopwatchsin(platform::worker &w) { platform::stopworker(w); }
