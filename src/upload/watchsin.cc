/*
 * Keeps sinmode in step with the file at sinpath() by comparing time stamps. watchsin notes the
 * stamp and arms the watch; until then followsin returns at once.
 */
#include "upload/watchsin.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/sinfile.h"
#include "platform/files.h"

#include <cstdint>
#include <string>

namespace {
// Only the main thread, which sends the messages, looks.
struct sinwatch {
  bool on = false;
  int64_t t_w = 0; // the time stamp last followed
};
sinwatch &watch() {
  static sinwatch w;
  return w;
}
} // namespace

void watchsin() {
  const std::string path = sinpath();
  dbg("** dbg: thread: file is: " + path);
  watch() = {true, platform::stat_path(path).mtime_ns};
}

void followsin() {
  sinwatch &w = watch();
  if (!w.on) return;
  const std::string path = sinpath();
  platform::fileinfo info = platform::stat_path(path);
  if (!info.exists) return;
  dbg2("dbg: thread: t_q:" + inttostr(info.mtime_ns) + " t_w:" + inttostr(w.t_w));
  // An empty file returns before t_w is stored, so a rewrite caught half done is looked at again
  // at the next call.
  if (info.mtime_ns == w.t_w || info.size == 0) return;
  std::vector<std::string> lines = readlines(path);
  std::string second = lines.size() > 1 ? lines[1] : std::string();
  if (second == "1") sinmode = true;
  else if (second == "0") sinmode = false;
  dbg("** dbg: thread: MODE CHANGE #" + second + "(" + (sinmode ? "1" : "0") + ")");
  // This stamp was taken before the read, so a later write with a newer stamp still differs from
  // it and is followed next time.
  w.t_w = info.mtime_ns;
}
