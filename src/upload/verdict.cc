#include "upload/verdict.h"
#include "base/callertext.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "bbbs/nodemsg.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "records/laterqueue.h"
#include "run/crash.h"
#include "upload/fileops.h"
#include "upload/verdictlog.h"
#include "upload/watchsin.h"

namespace {
const char *const note_unknown = "@n---------------------------------@nKelvra: archive format is unknown";
const char *const note_corrupt = "@n----------------------------@nKelvra: archive is corrupted";
const char *const note_virus = "@n----------------------------@nKelvra: virus inside archIive";
const char *const note_dupe = "@n----------------------------@nKelvra: duplicate of ";
const char *const cannothandle = "Sorry, I can't handle this file type.";

void waitforenter() {
  platform::outln("Press <ENTER>..");
  std::string line;
  platform::read_stdin_line(line);
}

// A verdict's line may hold more than one (the scanner's trouble, then
// the verdict): each is shown as a line of its own.
void showline(const std::string &text) {
  for (size_t from = 0, nl; from <= text.size(); from = nl + 1) {
    nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    screenln(text.substr(from, nl - from));
  }
}

void addfailnote(const uploadfile &f, const std::string &note) {
  if (!settings.addfaildesc || note.empty()) return;
  changedesc(f.path, [&note](const descrec &d) { return adddesctext(d, note); });
}

// Into dir, where it may get a name other than its own when that was
// taken; where dir cannot take it, it stays and the letter's detail says
// why. The verdict stands either way.
uploadfile moveinto(const uploadfile &f, const verdict &v, noticedetail &d) {
  d.notmoved = cannotmoveinto(f.path, v.dir);
  if (!d.notmoved.empty()) {
    d.where = f.path;
    problemline(!v.staysline.empty() ? v.staysline :
                v.dir + ": not moved there: " + d.notmoved + " The file stays at " + f.path + ".");
    return f;
  }
  dbg("** dbg: moving " + f.path + " -> " + v.dir);
  uploadfile moved = f;
  moved.path = move(f.path, joinpath(v.dir, f.name));
  moved.name = namepart(moved.path);
  return moved;
}

// received: the file's name before the move, as the duplicate's letter
// names it.
void post(const verdict &v, const std::string &name, const std::string &received, const noticedetail &d) {
  switch (v.letter) {
  case notice::none: return;
  case notice::virus: return notifyvirus(name, d);
  case notice::unknown: return notifyunknown(name, d);
  case notice::corrupt: return notifycorrupt(name, d);
  case notice::dupe: return notifydupe(received, v.dupewhere);
  }
}

// Only a file of the upload directory can wait in the queue, whose lines
// name files there.
void queue(const uploadfile &f, const verdict &v) {
  if (!platform::same_file(dirpart(f.path), settings.s_updir)) {
    problemline(f.path + ": not in the upload directory, so it cannot wait in the hold queue; check it again once "
                         "the check works.");
    return;
  }
  if (!queuelater(f.name, username, v.said.reason))
    problemline(tmpfile("soutfilez") + ": cannot be written; " + f.name + " waits in the upload directory unqueued.");
}

void fillsout(soutrecord &sout, const verdict &v) {
  sout.sout_status = "ok";
  sout.sout_result = v.result;
  if (v.setsdetail) sout.sout_detail = v.detail;
}

// A run that ends with a rejection ends at once.
[[noreturn]] void endwith() {
  runend();
  quit(0);
}
} // namespace

bool decided(const verdict &v) { return !v.word.empty(); }

verdict refusedverdict(const uploadfile &f) {
  verdict v;
  v.word = "refused";
  v.line = f.refused;
  v.result = "noarch";
  v.tocaller = cannothandle;
  v.ends = true;
  return v;
}

verdict unknownverdict() {
  verdict v;
  v.word = "noarch";
  v.line = "Unknown archiver type.";
  v.result = "noarch";
  v.tocaller = cannothandle;
  if (settings.moveunknownfile) {
    v.note = note_unknown;
    v.dir = settings.unknowndir;
    v.letter = notice::unknown;
  }
  v.ends = true;
  return v;
}

verdict corruptverdict(const uploadfile &f, const std::string &line, const std::string &reason) {
  verdict v;
  v.word = "corrupt";
  v.line = line;
  v.result = "corrupt";
  v.tocaller = "Archive is corrupted..";
  v.note = note_corrupt;
  v.dir = settings.unknowndir;
  v.letter = notice::corrupt;
  v.said.reason = reason;
  v.said.found = f.found;
  v.ends = true;
  return v;
}

verdict virusverdict(const uploadfile &f) {
  verdict v;
  v.word = "virus";
  v.result = "virus";
  v.setsdetail = true;
  v.detail = settings.found_user;
  v.tocaller = "File contains a virus. Reporting to SysOp.";
  v.note = note_virus;
  v.dir = settings.found_dir;
  if (settings.found_conf != "-") v.letter = notice::virus;
  v.said.found = f.found;
  return v;
}

verdict dupeverdict(const uploadfile &f, const std::string &where) {
  verdict v;
  v.word = "dupe";
  v.line = "Duplicate of " + where + ".";
  v.result = "dupe";
  v.setsdetail = true;
  v.detail = where;
  v.tocaller = "Already on this board: " + where;
  v.note = note_dupe + where;
  // Nothing is lost when dupedir cannot take it: the file stays.
  v.dir = settings.dupedir;
  v.staysline = "dupedir: " + settings.dupedir + ": cannot be written; the duplicate stays at " + f.path + ".";
  if (settings.found_conf != "-") v.letter = notice::dupe;
  v.dupewhere = where;
  return v;
}

verdict laterverdict(const uploadfile &f, const std::string &why) {
  verdict v;
  v.word = "later";
  v.line = "Not checked now: " + why + " It waits in the hold queue.";
  v.result = "later";
  v.setsdetail = true;
  v.detail = f.name;
  v.tocaller = "Your upload could not be checked now. It will be checked soon.";
  v.said.reason = why;
  v.queues = true;
  return v;
}

verdict passedverdict(const uploadfile &f) {
  verdict v;
  v.word = "passed";
  v.result = username;
  v.setsdetail = true;
  v.detail = f.name;
  v.tocaller = "Upload passed.";
  return v;
}

void publishverdict(uploadrun &run, const verdict &v) {
  fillsout(run.sout, v);
  writesout(run.sout);
  if (v.ends || !runstate.listmode || run.file_index >= run.max_files) verdictgiven();
}

uploadfile giveverdict(uploadrun &run, const uploadfile &f, const verdict &v) {
  if (!v.ends && runstate.wait) waitforenter();
  // One step from the first line to the end: a stop that comes meanwhile
  // leaves the verdict the script reads, and one that came before leaves
  // the file untouched.
  runstep step;
  // The upload's bytes on the device before the verdict: the board acts on
  // it at once, and what it wrote a moment ago may still be in memory only.
  // (A move flushes what it moves itself.)
  if (platform::lstat_path(f.path).isreg) keepupload(f.path);
  if (v.queues) problemline(v.line);
  else if (!v.line.empty()) showline(v.line);
  // A rejection may come of a stop (the scanner ended with the run): its
  // sout goes first, so the script reads it even where the move fails; so
  // does a wait's, before it is queued or its outage told. It stands once
  // the file is where it goes. A verdict that lets the run go on tells the
  // script so once the file is where it ends.
  if (v.ends || v.queues) {
    fillsout(run.sout, v);
    writesout(run.sout);
  }
  tellcaller(v.tocaller);
  addfailnote(f, v.note);
  noticedetail d = v.said;
  if (v.letter != notice::none && v.letter != notice::dupe) d.description = getdesc(f.path).text;
  uploadfile judged = v.dir.empty() ? f : moveinto(f, v, d);
  publishverdict(run, v);
  post(v, judged.name, f.name, d);
  if (v.queues) queue(judged, v);
  logverdict(judged, v.word);
  ++run.judged;
  if (v.ends) endwith();
  return judged;
}

void giveconversion(const verdict &v) {
  if (!v.line.empty()) showline(v.line);
  soutrecord sout;
  fillsout(sout, v);
  writesout(sout);
  tellcaller(v.tocaller);
  endwith();
}

void tellcaller(const std::string &text) {
  if (text.empty() || settings.visibilitylevel == 0) return;
  followsin();
  if (sinmode) sendnodemsg(runstate.node, text);
}

descrec adddesctext(descrec d, const std::string &text) {
  d.text = cut(d.text + text, desctextwidth);
  return d;
}
