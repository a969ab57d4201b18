/*
 * Hashes an upload on arrival, later looks it up in the index, and keeps its entry in step with a
 * move. The steps share f.dupe: hashreceived has to run before judgedupe, which reuses that hash,
 * and refilepassed relies on the path judgedupe recorded.
 */
#include "upload/dupecheck.h"
#include "base/callertext.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/files.h"
#include "upload/rescan.h"

namespace {
// The index is kept while either needs it; with the re-scan alone an upload
// is filed, never judged a duplicate.
bool dupecheckon() { return settings.dupecheck != dupemode::no || rescanon(); }

bool unchanged(const filehash &h, const platform::fileinfo &now) {
  return now.exists && now.size == h.size && now.mtime_ns == h.mtime_ns && now.dev == h.dev && now.ino == h.ino;
}

// The upload as it stays: the bytes received, unless a step changed them.
filehash storedhash(const uploadfile &f) {
  // Matching size, time, device and inode spare a second read of the whole file.
  if (unchanged(f.dupe.received, platform::stat_path(f.path))) return f.dupe.received;
  return hashfile(f.path);
}
} // namespace

std::string dupewhere(const dupefile &d) { return d.area + "/" + d.name; }

void hashreceived(uploadfile &f) {
  if (!dupecheckon()) return;
  f.dupe.received = hashfile(f.path);
  if (f.dupe.received.ok) dbg("** dbg: sha-256 as received: " + hexdigest(f.dupe.received.digest));
  else problemline(f.path + ": cannot be read for the duplicate check.");
}

verdict judgedupe(uploadfile &f) {
  if (!dupecheckon()) return {};
  dupequery q;
  q.bycontent = settings.dupecheck == dupemode::content || settings.dupecheck == dupemode::both;
  q.byname = settings.dupecheck == dupemode::name || settings.dupecheck == dupemode::both;
  // Both hashes go into the query, as they differ once a step has rewritten the file.
  q.received = f.dupe.received;
  q.stored = storedhash(f);
  q.path = f.path;
  q.name = f.name;
  bool found = false;
  // On this return filed is not set here, so a failed lookup gives refilepassed no new path to
  // move.
  if (!lookupandfile(q, found, f.dupe.of)) return {};
  f.dupe.found = found;
  if (!found) f.dupe.filed = f.path;
  dbg(found ? "** dbg: duplicate of " + f.dupe.of.path : std::string("** dbg: no duplicate."));
  return found ? dupeverdict(f, dupewhere(f.dupe.of)) : verdict{};
}

void refilepassed(const uploadfile &f) {
  // Skips duplicates, which were never filed, and uploads still at their filed path.
  if (!f.dupe.filed.empty() && f.dupe.filed != f.path) refile(f.dupe.filed, f.path);
}

