#include "upload/stages.h"
#include "base/dirlock.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "records/descfile.h"
#include "records/laterqueue.h"
#include "records/picture.h"
#include "run/crash.h"
#include "upload/archcmd.h"
#include "upload/archtype.h"
#include "upload/diz.h"
#include "upload/dupecheck.h"
#include "upload/fileops.h"
#include "upload/nested.h"
#include "upload/virusscan.h"

namespace {
bool isarchive(const uploadfile &f) { return f.archnum <= settings.narch; }

void progress(uploadrun &run, const std::string &status, const std::string &tocaller) {
  run.sout.sout_status = status;
  writesout(run.sout);
  tellcaller(tocaller);
}

// Why a scan that found nothing, or nothing but what it could not check,
// did not check the upload.
std::string scanfailure(const scanresult &s) {
  std::string bound = boundfailure(s.rc, "The virus scanner");
  if (!bound.empty()) return bound;
  if (s.rc == settings.verrorlevel)
    return "The virus scanner could not check all of it: it is past the scanner's limits.";
  return "The virus scanner failed on it (exit code " + inttostr(s.rc) + ").";
}

// Why the scanner judged nothing, for a reason that is not the upload's
// and goes away: it cannot start, has no signatures, was killed from
// outside (the OOM killer, a stop of its service), or ended with its own
// error code before it reported a file (clamdscan that does not reach
// clamd). A crash, a time limit, or an error once it counted the files or
// named one, may come of the file, and the upload is held back. Empty
// when the scanner judged.
std::string scannerdown(const scanresult &s) {
  if (s.rc == 126 || s.rc == 127) return "The virus scanner could not be started.";
  if (s.nodatabase)
    return "The virus scanner has no signature database: freshclam (or the clamav-freshclam service) fetches it.";
  if (s.rc == 128 + 9 || s.rc == 128 + 15)
    return "The virus scanner was killed (signal " + inttostr(s.rc - 128) + ").";
  if (s.rc > 0 && s.rc < 126 && s.rc != settings.verrorlevel && s.found.empty() && s.scanned < 0 && !s.fileerror)
    return "The virus scanner ended with its error code " + inttostr(s.rc) +
           " before it judged a file: its daemon does not answer, or it cannot read its signatures.";
  return {};
}

// A passed archive's own description becomes its line, but never replaces
// one the caller gave. Read and written in one turn of the directory's
// lock, so no other run's line comes between.
void importdiz(const uploadfile &f) {
  dirlock lock(dirpart(f.path));
  descrec d = getdesc(f.path);
  if (!d.text.empty()) return;
  dbg("** dbg: description taken from the archive.");
  d.text = f.diz;
  appenddesc(f.path, d);
}

verdict refusal(uploadrun &, uploadfile &f) { return f.refused.empty() ? verdict{} : refusedverdict(f); }

verdict hashonreceipt(uploadrun &, uploadfile &f) {
  f.held = platform::lstat_path(f.path);
  hashreceived(f);
  return {};
}

verdict describepicture(uploadrun &, uploadfile &f) {
  if (!settings.addpicturedesc) return {};
  dbg("** dbg: trying to identify file as picture..");
  if (runstate.verbose) dbg("** dbg: picture format id is :" + inttostr(pictype(f.path)));
  std::string text = picturetext(f.path);
  if (!text.empty()) f.is_picture = true;
  // Not a picture: its line is written back as it was read.
  if (!f.is_picture) {
    writebackdesc(f.path);
    return {};
  }
  // A picture checked again (it waited with later) has its size already.
  // Read and written back in one pass.
  std::string size = settings.predescstring + text;
  changedesc(f.path, [&](const descrec &d) { return d.text.ends_with(size) ? d : adddesctext(d, size); });
  return {};
}

verdict identify(uploadrun &, uploadfile &f) {
  identifyformat(f);
  return {};
}

verdict clearwork(uploadrun &, uploadfile &f) { return freshwork(f); }

verdict testarchive(uploadrun &run, uploadfile &f) {
  if (!isarchive(f) || !settings.checkfile) return {};
  tellcaller("Checking file integrity..");
  return testedverdict(f, checkfile(f.path, f.archnum, run.sout));
}

verdict unpackarchive(uploadrun &run, uploadfile &f) {
  if (!isarchive(f)) return {};
  run.sout.sout_result = f.name;
  progress(run, "extracting...", "Extracting file..");
  return unpackwhole(f);
}

// Every upload is scanned, an archive once it is unpacked whole. Its own
// description is read before the unpacked files go; a large tree takes a
// while to remove, so it goes beside the stages that follow (they use
// only the archive directory). A work directory with nothing in it (a
// file scanned where it lies) needs no worker.
verdict scan(uploadrun &run, uploadfile &f) {
  progress(run, "scanning...", "Scanning..");
  verdict v = scanwhole(f);
  if (settings.importdiz && isarchive(f)) f.diz = readdiz(workdir(runstate.node));
  if (!workdirempty(runstate.node))
    platform::startworker(run.clearing, [](platform::stopsignal &) { cleartmp(runstate.node); });
  return v;
}

verdict knownformat(uploadrun &, uploadfile &f) { return isarchive(f) ? verdict{} : formatverdict(f); }

// Whether the file at the upload's path is still the one checked: another
// writer (a second upload of the name, a link put in its place) may have
// replaced it meanwhile.
bool stillheld(const uploadfile &f) {
  platform::fileinfo now = platform::lstat_path(f.path);
  const platform::fileinfo &was = f.held;
  return now.isreg && !now.islink && now.dev == was.dev && now.ino == was.ino && now.size == was.size &&
         now.mtime_ns == was.mtime_ns;
}

// What lies there now was never checked: it neither passes nor moves.
verdict unchanged(uploadrun &, uploadfile &f) {
  if (stillheld(f)) return {};
  std::string why = "The file at " + f.path + " changed while it was checked, and stays there unchecked.";
  verdict v = corruptverdict(f, "Held back as corrupt. " + why, why);
  v.dir.clear();
  return v;
}

// The archive by its full path: a list entry need not lie in s_updir, and
// the directory is used as it is spelled on disk.
verdict addboardfiles(uploadrun &, uploadfile &f) {
  if (!isarchive(f)) return {};
  bool withfile = settings.addfile.empty() || settings.addfile[0] != '-';
  // A self-extractor is a program: a file added would not be in what it
  // unpacks, and a change could break it.
  if (archdefn(f.archnum).ext != "executable")
    addboth(f.path, withfile ? &settings.addfile : nullptr, settings.addcomment ? &settings.commfile : nullptr,
            f.archnum);
  f.held = platform::lstat_path(f.path); // as the add step left it
  if (!f.diz.empty()) importdiz(f);
  return {};
}

verdict waitforclearing(uploadrun &run, uploadfile &) {
  platform::joinworker(run.clearing);
  return {};
}

verdict duplicate(uploadrun &, uploadfile &f) { return judgedupe(f); }

// A passed file follows its move rule, and its entry in the index of the
// board's files follows it. Once it lies in its area its verdict is what
// the script reads, whatever comes after.
verdict movebyextension(uploadrun &run, uploadfile &f) {
  int i = movematch(f.matchpath);
  if (i == 0) return {};
  const std::string &dir = settings.moverules[static_cast<size_t>(i - 1)].dir;
  dbg("** dbg: moving archive " + f.path + " -> " + dir);
  f.path = move(f.path, joinpath(dir, f.name));
  f.name = namepart(f.path);
  publishverdict(run, passedverdict(f));
  refilepassed(f);
  return {};
}

verdict passed(uploadrun &, uploadfile &f) { return passedverdict(f); }
} // namespace

const std::vector<uploadstage> &uploadstages() {
  static const std::vector<uploadstage> stages = {
      {"refusal", refusal},
      {"hash on receipt", hashonreceipt},
      {"picture description", describepicture, true},
      {"identify", identify},
      {"fresh work directory", clearwork},
      {"archive test", testarchive},
      {"unpack", unpackarchive},
      {"scan", scan},
      {"known format", knownformat},
      {"still the file checked", unchanged},
      {"board's file and comment", addboardfiles, true},
      {"work directory cleared", waitforclearing},
      {"still the file passed", unchanged},
      {"duplicate", duplicate},
      {"move by extension", movebyextension, true},
      {"passed", passed},
  };
  return stages;
}

verdict runstages(uploadrun &run, uploadfile &f) {
  for (const uploadstage &s : uploadstages()) {
    nostepafterstop();
    verdict v;
    if (s.whole) {
      runstep step;
      v = s.run(run, f);
    } else {
      v = s.run(run, f);
    }
    if (!decided(v)) continue;
    dbg(std::string("** dbg: ") + s.name + ": " + v.word);
    // The work directory is empty again whichever way the check ends.
    platform::joinworker(run.clearing);
    return v;
  }
  return {}; // not reached: the last stage decides
}

void identifyformat(uploadfile &f) {
  f.archnum = archtype(f.path);
  dbg("** dbg: archive type #" + inttostr(f.archnum) + "/" + inttostr(settings.narch));
}

verdict freshwork(const uploadfile &f) {
  std::string left = clearworkdir(runstate.node);
  return left.empty() ? verdict{} : corruptverdict(f, "Held back as corrupt. " + left, left);
}

verdict unpackwhole(const uploadfile &f, std::vector<std::string> *made) {
  // Why the unpacked files are not all there.
  std::string unchecked = unpackupload(f.path, f.archnum);
  if (unchecked.empty()) unchecked = unpacknested(runstate.node, made);
  if (unchecked.empty()) return {};
  cleartmp(runstate.node);
  if (cannotchecknow(unchecked)) return laterverdict(f, unchecked);
  return corruptverdict(f, "Held back as corrupt. " + unchecked, unchecked);
}

verdict scanwhole(uploadfile &f) {
  // A file judged where it lies is flushed before its verdict: its bytes
  // go to the device while the scanner reads them.
  std::string path = f.path;
  auto meanwhile = [path] { platform::start_writeback(path); };
  bool inplace = !isarchive(f) && f.held.isreg;
  scanresult s = scanupload(runstate.node, f.path, f.name, inplace ? meanwhile : std::function<void()>());
  // A scan that ran to its verdict: the scanner works again.
  if (s.rc == 0 || s.rc == settings.verrorlevel) endoutage();
  return scanverdict(f, s);
}

// A file past the scanner's limits was not checked: not a virus the
// uploader is to be told of, but not passed either. Nor is a clean
// verdict that did not cover every file.
verdict scanverdict(uploadfile &f, const scanresult &s) {
  f.scan_rc = s.rc;
  f.found = s.found;
  std::string missed = s.rc == 0 ? unscanned(s) : std::string();
  if (!missed.empty())
    return corruptverdict(f, "** there is problem with virus scanner **\nHeld back as corrupt. " + missed, missed);
  if (s.rc == 0) return {};
  if (s.rc == settings.verrorlevel && !onlylimits(s)) return virusverdict(f);
  if (std::string down = scannerdown(s); !down.empty()) return laterverdict(f, down);
  std::string why = scanfailure(s);
  return corruptverdict(f, "** there is problem with virus scanner **\nHeld back as corrupt. " + why, why);
}

// A test that ran and said no, or crashed on it (as arj's does on a
// truncated archive), failed it; one that could not finish checked
// nothing; one that could not start checks it later.
verdict testedverdict(const uploadfile &f, int rc) {
  if (rc == 0) return {};
  bool saidno = rc > 0 && rc <= 128 && rc != 126 && rc != 127;
  std::string why = saidno ? std::string() : unpackfailure(rc, "Its test");
  if (cannotchecknow(why)) return laterverdict(f, why);
  if (rc < 0) return corruptverdict(f, "Held back as corrupt. " + why, why);
  return corruptverdict(f, why.empty() ? std::string("Archive corrupted.") : "Archive corrupted. " + why, why);
}

verdict formatverdict(const uploadfile &f) {
  if (movematch(f.matchpath) != 0 || f.is_picture || isasciifile(f.path)) return {};
  return unknownverdict();
}

int movematch(const std::string &path) {
  for (int i = 1; i <= settings.nmove; ++i)
    if (stripext(path) + settings.moverules[static_cast<size_t>(i - 1)].ext == path) return i;
  return 0;
}

void cleartmp(long long node) { emptyworkdir(node); }
