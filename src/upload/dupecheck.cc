/*
 * Decides whether the board already has an upload and carries out the verdict when it does. The
 * result travels in f.dupe: hashreceived stores the first hash, judgedupe compares with it and
 * records either the match or the path filed, and refilepassed or rejectdupe acts on that. So
 * hashreceived has to run before judgedupe, and judgedupe before the other two.
 */
#include "upload/dupecheck.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "records/descfile.h"
#include "records/notices.h"
#include "upload/fileops.h"
#include "upload/pipeline.h"

namespace {
bool dupecheckon() { return settings.dupecheck != dupemode::no; }

const char *const note_dupe = "@n----------------------------@nKelvra: duplicate of ";

bool unchanged(const filehash &h, const platform::fileinfo &now) {
  return now.exists && now.size == h.size && now.mtime_ns == h.mtime_ns && now.dev == h.dev && now.ino == h.ino;
}

// The upload as it stays: the bytes received, unless a step changed them.
filehash storedhash(const uploadfile &f) {
  // Saves reading the file a second time; a changed size, time, device or inode forces a new hash.
  if (unchanged(f.dupe.received, platform::stat_path(f.path))) return f.dupe.received;
  return hashfile(f.path);
}

bool writabledir(const std::string &dir) { return platform::stat_path(dir).isdir && platform::dir_writable(dir); }
} // namespace

std::string dupewhere(const dupefile &d) { return d.area + "/" + d.name; }

void hashreceived(uploadfile &f) {
  if (!dupecheckon()) return;
  f.dupe.received = hashfile(f.path);
  if (f.dupe.received.ok) dbg("** dbg: sha-256 as received: " + hexdigest(f.dupe.received.digest));
  else platform::outln(f.path + ": cannot be read for the duplicate check.");
}

void judgedupe(uploadfile &f) {
  if (!dupecheckon()) return;
  dupequery q;
  q.bycontent = settings.dupecheck == dupemode::content || settings.dupecheck == dupemode::both;
  q.byname = settings.dupecheck == dupemode::name || settings.dupecheck == dupemode::both;
  q.received = f.dupe.received;
  q.stored = storedhash(f);
  q.path = f.path;
  q.name = f.name;
  bool found = false;
  // On failure found and filed keep their earlier values, so no duplicate is reported from here.
  if (!lookupandfile(q, found, f.dupe.of)) return;
  f.dupe.found = found;
  if (!found) f.dupe.filed = f.path;
  dbg(found ? "** dbg: duplicate of " + f.dupe.of.path : std::string("** dbg: no duplicate."));
}

void refilepassed(const uploadfile &f) {
  // filed is empty for a duplicate or when no lookup succeeded, and then there is no entry to
  // move.
  if (!f.dupe.filed.empty() && f.dupe.filed != f.path) refile(f.dupe.filed, f.path);
}

uploadfile rejectdupe(hostinforec &sout, const uploadfile &f) {
  std::string where = dupewhere(f.dupe.of);
  platform::outln("Duplicate of " + where + ".");
  sout.sout_result = "dupe";
  sout.sout_detail = where;
  tellcaller("Already on this board: " + where);
  // Must come before the move, which reads the description at the old path and takes it along.
  if (settings.addfaildesc) appenddesc(f.path, adddesctext(getdesc(f.path), note_dupe + where));
  uploadfile landed = f;
  if (!settings.dupedir.empty()) {
    // Nothing is lost when dupedir cannot take it: the file stays.
    if (writabledir(settings.dupedir)) {
      dbg("** dbg: moving duplicate " + f.path + " -> " + settings.dupedir);
      // move may pick another name when this one is taken, GAME1.ZIP for GAME.ZIP, so the name is
      // read back from the returned path.
      landed.path = move(f.path, joinpath(settings.dupedir, f.name));
      landed.name = namepart(landed.path);
    } else {
      platform::outln("dupedir: " + settings.dupedir + ": cannot be written; the duplicate stays at " + f.path + ".");
    }
  }
  if (settings.found_conf != "-") notifydupe(f.name, where);
  return landed;
}
