/*
 * Polls the node status file and turns each new modification time into a request: disable when the
 * node is "available", enable otherwise. Only s.request is set here; s.enabled is left alone.
 */
#include "nmmgr/automode.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "bbbs/nodestatus.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/files.h"

#include <optional>

namespace {
// The file's full modification time; none while the file is missing.
std::optional<int64_t> stampof(const std::string &path) {
  platform::fileinfo fi = platform::stat_path(path);
  if (!fi.exists) return std::nullopt;
  return fi.mtime_ns;
}
} // namespace

void watchautomode(consolestate &s, platform::stopsignal &stop) {
  const std::string path = nodestatuspath();
  dbg("Daemon process running ...");
  dbg("** dbg: bbbsmsg file is: " + path);
  if (!fileexists(path)) platform::outln(path + ": no such file.");
  std::optional<int64_t> stamp = stampof(path);
  do {
    if (s.automode.load()) {
      // A file gone for a moment is no change.
      std::optional<int64_t> now = stampof(path);
      // With the file missing at the start stamp is empty, so its first appearance counts as a
      // change.
      if (now && now != stamp) {
        bool available = nodeinfo(s.node).status == "available";
        s.request.store(available ? staterequest::disable : staterequest::enable);
        // now was taken before nodeinfo was called, so a write after that moment differs from it
        // and is noticed at the next pass.
        stamp = now;
      }
    }
    ++s.watcherpasses;
  } while (!stop.wait_ms(settings.dossleep));
}
