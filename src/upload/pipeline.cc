#include "upload/pipeline.h"
#include "base/dirlock.h"
#include "base/dirops.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "bbbs/nodemsg.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "records/notices.h"
#include "records/picture.h"
#include "upload/archcmd.h"
#include "upload/archtype.h"
#include "upload/diz.h"
#include "upload/dupecheck.h"
#include "upload/filelist.h"
#include "upload/fileops.h"
#include "upload/holddir.h"
#include "upload/nested.h"
#include "upload/verdictlog.h"
#include "upload/virusscan.h"
#include "upload/watchsin.h"

namespace {
const char *const note_unknown = "@n---------------------------------@nKelvra: archive format is unknown";
const char *const note_corrupt = "@n----------------------------@nKelvra: archive is corrupted";
const char *const note_virus = "@n----------------------------@nKelvra: virus inside archIive";

void addfailnote(const uploadfile &f, const std::string &note) {
  if (!settings.addfaildesc) return;
  appenddesc(f.path, adddesctext(getdesc(f.path), note));
}

// Moves the file into dir, where it may get a name other than its own
// when that was taken: the file as it is there.
uploadfile moveinto(const uploadfile &f, const std::string &dir) {
  uploadfile moved = f;
  moved.path = move(f.path, joinpath(dir, f.name));
  moved.name = namepart(moved.path);
  return moved;
}

// A rejected upload into the directory of its verdict; where that cannot
// take it, it stays where it is and the letter's detail says why. The
// verdict stands either way.
uploadfile quarantine(const uploadfile &f, const std::string &dir, noticedetail &d) {
  d.notmoved = cannotmoveinto(f.path, dir);
  if (d.notmoved.empty()) return moveinto(f, dir);
  d.where = f.path;
  platform::outln(dir + ": not moved there: " + d.notmoved + " The file stays at " + f.path + ".");
  return f;
}

void setverdict(uploadrun &run, const std::string &status, const std::string &result) {
  run.sout.sout_status = status;
  run.sout.sout_result = result;
}

// Ends the run after the last file: the watch thread first, then the marker.
[[noreturn]] void endrun(uploadrun &run) {
  stopwatchsin(run.watch);
  runend();
  quit(0);
}

// A verdict that ends the whole run at once (the watch thread dies with us).
[[noreturn]] void stoprun() {
  runend();
  quit(0);
}

// List entry n as the file to check.
uploadfile takeentry(int32_t n) { return setfile(p_getnextfile(runstate.filelist, n)); }

// Selects the next existing list entry; false when the list is done.
bool nextlistfile(uploadrun &run, uploadfile &f) {
  f = takeentry(++run.file_index);
  dbg("** dbg: batchmode: file: " + f.path);
  if (!fileexists(f.path)) {
    platform::outln(f.path + ": no such file. Skipping. #" + inttostr(run.file_index));
    do {
      f = takeentry(++run.file_index);
      if (!fileexists(f.path))
        platform::outln(f.path + ": no such file. Skipping..#" + inttostr(run.file_index));
    } while (!fileexists(f.path) && run.file_index <= run.max_files);
    if (run.file_index > run.max_files) return false;
  }
  platform::outln(f.path + "..");
  return true;
}

// A list that named no file there is: its own verdict, never the one the
// last run left in sout.
void nofiles(uploadrun &run) {
  platform::outln("No files to process.");
  setverdict(run, "ok", "nofiles");
  run.sout.sout_detail.clear();
  writesout(run.sout);
  tellcaller("No files to process!");
}

void describepicture(uploadfile &f) {
  dbg("** dbg: trying to identify file as picture..");
  int t = pictype(f.path);
  if (t != -1) f.is_picture = true;
  dbg("** dbg: picture format id is :" + inttostr(t));
  descrec d = getdesc(f.path);
  if (t == 1) d = adddesctext(d, settings.predescstring + gifinfo(f.path));
  if (t == 2) d = adddesctext(d, settings.predescstring + jpeginfo(f.path));
  appenddesc(f.path, d);
}

// A file that is not Kelvra's to check: nothing is read, moved or written
// but the verdict.
[[noreturn]] void refuse(uploadrun &run, const uploadfile &f) {
  platform::outln(f.refused);
  setverdict(run, "ok", "noarch");
  writesout(run.sout);
  tellcaller("Sorry, I can't handle this file type.");
  logverdict(f, "refused");
  stoprun();
}

[[noreturn]] void rejectunknown(uploadrun &run, const uploadfile &f) {
  platform::outln("Unknown archiver type.");
  setverdict(run, "ok", "noarch");
  writesout(run.sout);
  tellcaller("Sorry, I can't handle this file type.");
  uploadfile landed = f;
  if (settings.moveunknownfile) {
    dbg("** dbg: moving file to offline..");
    addfailnote(f, note_unknown);
    noticedetail d;
    landed = quarantine(f, settings.unknowndir, d);
    notifyunknown(landed.name, d);
  }
  logverdict(landed, "noarch");
  stoprun();
}

// An upload held back as corrupt, never passed: line on the console, the
// reason (when there is one) in the SysOp's letter.
[[noreturn]] void holdback(uploadrun &run, const uploadfile &f, const std::string &line, const std::string &reason) {
  platform::outln(line);
  setverdict(run, "ok", "corrupt");
  writesout(run.sout);
  dbg("** dbg: moving file to offline..");
  addfailnote(f, note_corrupt);
  noticedetail d;
  d.reason = reason;
  d.found = f.found;
  uploadfile moved = quarantine(f, settings.unknowndir, d);
  tellcaller("Archive is corrupted..");
  notifycorrupt(moved.name, d);
  logverdict(moved, "corrupt");
  stoprun();
}

// An upload that could not be checked, for the reason given.
[[noreturn]] void rejectcorrupt(uploadrun &run, const uploadfile &f, const std::string &reason) {
  holdback(run, f, "Held back as corrupt. " + reason, reason);
}

// An archive whose test ended with rc. A test that ran and said no, or
// crashed on it (as arj's does on a truncated archive), failed it; one
// that could not start or finish checked nothing.
[[noreturn]] void rejecttested(uploadrun &run, const uploadfile &f, int rc) {
  bool saidno = rc > 0 && rc <= 128 && rc != 126 && rc != 127;
  std::string why = saidno ? std::string() : unpackfailure(rc, "Its test");
  if (rc < 0 || rc == 126 || rc == 127) rejectcorrupt(run, f, why);
  holdback(run, f, why.empty() ? std::string("Archive corrupted.") : "Archive corrupted. " + why, why);
}

// Why a scan that found nothing, or nothing but what it could not check,
// did not check the upload.
std::string scanfailure(const scanresult &s) {
  std::string bound = boundfailure(s.rc, "The virus scanner");
  if (!bound.empty()) return bound;
  if (s.rc == 127) return "The virus scanner could not be started.";
  if (s.nodatabase)
    return "The virus scanner has no signature database: freshclam (or the clamav-freshclam service) fetches it.";
  if (s.rc == settings.verrorlevel)
    return "The virus scanner could not check all of it: it is past the scanner's limits.";
  return "The virus scanner failed on it (exit code " + inttostr(s.rc) + ").";
}

// A passed archive's own description becomes its line, but never replaces
// one the caller gave. Read and written in one turn of the directory's
// lock, so no other run's line comes between.
void importdiz(const uploadfile &f, const std::string &text) {
  dirlock lock(dirpart(f.path));
  descrec d = getdesc(f.path);
  if (!d.text.empty()) return;
  dbg("** dbg: description taken from the archive.");
  d.text = text;
  appenddesc(f.path, d);
}

bool isarchive(const uploadfile &f) { return f.archnum <= settings.narch; }

// The node's work directory, empty before this upload's check: an upload
// is never judged with files another run left there.
void freshwork(uploadrun &run, const uploadfile &f) {
  std::string left = clearworkdir(runstate.node);
  if (!left.empty()) rejectcorrupt(run, f, left);
}

// The archive tested and unpacked whole, archives inside it included, or
// held back.
void unpackarchive(uploadrun &run, uploadfile &f) {
  if (settings.checkfile) {
    tellcaller("Checking file integrity..");
    int rc = checkfile(f.path, f.archnum, run.sout);
    if (rc != 0) rejecttested(run, f, rc);
  }
  run.sout.sout_status = "extracting...";
  run.sout.sout_result = f.name;
  writesout(run.sout);
  tellcaller("Extracting file..");
  // Why the unpacked files are not all there.
  std::string unchecked = avaa(f.path, f.archnum);
  if (unchecked.empty()) unchecked = unpacknested(runstate.node);
  if (!unchecked.empty()) {
    cleartmp(runstate.node);
    rejectcorrupt(run, f, unchecked);
  }
}

// The upload as uploaded and all that was unpacked from it, in one run of
// the scanner; held back unless the scanner judged it. An archive's own
// description, read before its unpacked files go.
std::string scan(uploadrun &run, uploadfile &f) {
  run.sout.sout_status = "scanning...";
  writesout(run.sout);
  tellcaller("Scanning..");
  scanresult s = scanupload(runstate.node, f.path, f.name);
  f.scan_rc = s.rc;
  f.found = s.found;
  std::string diz = settings.importdiz && isarchive(f) ? readdiz(workdir(runstate.node)) : std::string();
  // A large tree takes a while to remove: it goes while the board's file
  // and comment are added.
  platform::startworker(run.clearing, [](platform::stopsignal &) { cleartmp(runstate.node); });
  // A file past the scanner's limits was not checked: not a virus the
  // uploader is to be told of, but not passed either. Nor is a clean
  // verdict that did not cover every file.
  std::string missed = s.rc == 0 ? unscanned(s) : std::string();
  if ((s.rc != 0 && s.rc != settings.verrorlevel) || (s.rc == settings.verrorlevel && onlylimits(s)) || !missed.empty()) {
    platform::joinworker(run.clearing);
    platform::outln("** there is problem with virus scanner **");
    rejectcorrupt(run, f, missed.empty() ? scanfailure(s) : missed);
  }
  return diz;
}

bool infected(const uploadfile &f) { return f.scan_rc == settings.verrorlevel; }

// Every upload is scanned; an archive only once it is unpacked whole. A
// file that is not an archive passes only as a picture, as text or by a
// move rule; an archive that passed gets the board's file and comment.
// An infected upload goes on to its verdict as it came.
void check(uploadrun &run, uploadfile &f) {
  freshwork(run, f);
  if (isarchive(f)) unpackarchive(run, f);
  std::string diz = scan(run, f);
  // The work directory is empty again whichever way the check ends.
  struct cleared {
    platform::worker &w;
    ~cleared() { platform::joinworker(w); }
  } waitforclearing{run.clearing};
  if (infected(f)) return;
  if (!isarchive(f)) {
    platform::joinworker(run.clearing);
    if (movematch(f.matchpath) == 0 && !f.is_picture && !isasciifile(f.path)) rejectunknown(run, f);
    return;
  }
  // The archive by its full path: a list entry need not lie in s_updir,
  // and the directory is used as it is spelled on disk.
  bool withfile = settings.addfile.empty() || settings.addfile[0] != '-';
  // A self-extractor is a program: a file added would not be in what it
  // unpacks, and a change could break it.
  if (archdefn(f.archnum).ext != "executable")
    addboth(f.path, withfile ? &settings.addfile : nullptr, settings.addcomment ? &settings.commfile : nullptr,
            f.archnum);
  if (!diz.empty()) importdiz(f, diz);
}

void movebyextension(uploadfile &f) {
  // An infected file goes to found-dir only: moving it by extension first
  // would leave the virus verdict without its file. A duplicate goes to
  // dupedir or stays, never into an area.
  if (infected(f) || f.dupe.found) return;
  int i = movematch(f.matchpath);
  if (i == 0) return;
  const std::string &dir = settings.moverules[static_cast<size_t>(i - 1)].dir;
  dbg("** dbg: moving archive " + f.path + " -> " + dir);
  f = moveinto(f, dir);
}

void verdict(uploadrun &run, const uploadfile &f) {
  if (runstate.wait) {
    platform::outln("Press <ENTER>..");
    std::string line;
    platform::read_stdin_line(line);
  }
  run.sout.sout_status = "ok";
  uploadfile judged = f; // as it is called where it ends
  const char *word = "passed";
  if (infected(f)) {
    word = "virus";
    run.sout.sout_result = "virus";
    run.sout.sout_detail = settings.found_user;
    tellcaller("File contains a virus. Reporting to SysOp.");
    dbg("** dbg: VIRUS! moving archive " + f.path + " -> " + settings.found_dir);
    addfailnote(f, note_virus);
    noticedetail d;
    d.found = f.found;
    judged = quarantine(f, settings.found_dir, d);
    if (settings.found_conf != "-") notifyvirus(judged.name, d);
  } else if (f.dupe.found) {
    word = "dupe";
    judged = rejectdupe(run.sout, f);
  } else {
    tellcaller("Upload passed.");
    run.sout.sout_result = username;
    run.sout.sout_detail = f.name;
    refilepassed(f);
  }
  writesout(run.sout);
  logverdict(judged, word);
  ++run.judged;
}

// The file to check, taken as its check begins; false when a list ran
// out of files.
bool selectfile(uploadrun &run, uploadfile &f) {
  if (runstate.listmode && !nextlistfile(run, f)) return false;
  f.size = platform::stat_path(f.path).size;
  return true;
}

void identify(uploadfile &f) {
  f.archnum = archtype(f.path);
  dbg("** dbg: archive type #" + inttostr(f.archnum) + "/" + inttostr(settings.narch));
}

// One file from selection to verdict; false when a list ran out of files.
// Each file starts fresh (no picture, no scan), as its selection made it.
bool checkone(uploadrun &run, uploadfile &f) {
  if (!selectfile(run, f)) return false;
  if (!f.refused.empty()) refuse(run, f);
  hashreceived(f);
  if (settings.addpicturedesc) describepicture(f);
  identify(f);
  check(run, f);
  if (!infected(f)) judgedupe(f);
  movebyextension(f);
  verdict(run, f);
  return true;
}
} // namespace

int movematch(const std::string &path) {
  for (int i = 1; i <= settings.nmove; ++i)
    if (stripext(path) + settings.moverules[static_cast<size_t>(i - 1)].ext == path) return i;
  return 0;
}

void cleartmp(long long node) { emptyworkdir(node); }

descrec adddesctext(descrec d, const std::string &text) {
  d.text = cut(d.text + text, desctextwidth);
  return d;
}

void tellcaller(const std::string &text) {
  if (sinmode && settings.visibilitylevel != 0) sendnodemsg(runstate.node, text);
}

void mode_pipeline() {
  uploadrun run;
  runstart();
  dbg("** dbg: creating thread..");
  startwatchsin(run.watch);
  dbg("** dbg: user: " + username);
  uploadfile f;
  if (runstate.listmode) {
    run.max_files = p_howmanyfiles(runstate.filelist);
    dbg("** dbg: batchmode: max_files: " + inttostr(run.max_files));
  } else {
    f = getfiles();
  }
  do {
    if (!checkone(run, f)) break;
  } while (runstate.listmode && run.file_index < run.max_files);
  if (run.judged == 0) nofiles(run);
  endrun(run);
}
