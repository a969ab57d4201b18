#include "upload/pipeline.h"
#include "bbbs/nodemsg.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "frame/crash.h"
#include "frame/modes.h"
#include "frame/nodepath.h"
#include "frame/resultfiles.h"
#include "frame/runstate.h"
#include "frame/strutil.h"
#include "platform/console.h"
#include "records/notices.h"
#include "records/picture.h"
#include "records/template.h"
#include "upload/archcmd.h"
#include "upload/archtype.h"
#include "upload/filelist.h"
#include "upload/fileops.h"
#include "upload/holddir.h"
#include "upload/uploadstate.h"
#include "upload/virusscan.h"
#include "upload/watchsin.h"

#include <thread>

namespace {
const char *const note_unknown = "@n---------------------------------@nKelvra: archive format is unknown";
const char *const note_corrupt = "@n----------------------------@nKelvra: archive is corrupted";
const char *const note_virus = "@n----------------------------@nKelvra: virus inside archIive";

std::thread watch_thread;

void addfailnote(const std::string &note) {
  if (!settings.addfaildesc) return;
  appenddesc(filepath, adddesctext(getdesc(filepath), note));
}

void setverdict(const std::string &status, const std::string &result) {
  hostinfo.sout_status = status;
  hostinfo.sout_result = result;
}

// Ends the run after the last file: the watch thread first, then the marker.
[[noreturn]] void endrun() {
  stopwatchsin(watch_thread);
  runend();
  quit(0);
}

// A verdict that ends the whole run at once (the watch thread dies with us).
[[noreturn]] void stoprun() {
  runend();
  quit(0);
}

// Takes list entry file_index and makes it the current file.
void takeentry() { setfile(p_getnextfile(runstate.filelist, file_index)); }

// Selects the next existing list entry; false when the list is done.
bool nextlistfile() {
  ++file_index;
  takeentry();
  dbg("** dbg: batchmode: file: " + filepath);
  if (!fileexists(filepath)) {
    platform::outln(filepath + ": no such file. Skipping. #" + inttostr(file_index));
    do {
      ++file_index;
      takeentry();
      if (!fileexists(filepath))
        platform::outln(filepath + ": no such file. Skipping..#" + inttostr(file_index));
    } while (!fileexists(filepath) && file_index <= max_files);
    if (file_index > max_files) return false;
  }
  platform::outln(filepath + "..");
  return true;
}

void describepicture() {
  dbg("** dbg: trying to identify file as picture..");
  int t = pictype(filepath);
  if (t != -1) is_picture = true;
  dbg("** dbg: picture format id is :" + inttostr(t));
  descrec d = getdesc(filepath);
  if (t == 1) d = adddesctext(d, settings.predescstring + gifinfo(filepath));
  if (t == 2) d = adddesctext(d, settings.predescstring + jpeginfo(filepath));
  appenddesc(filepath, d);
}

[[noreturn]] void rejectunknown() {
  platform::outln("Unknown archiver type.");
  setverdict("ok", "noarch");
  writesout();
  tellcaller("Sorry, I can't handle this file type.");
  if (settings.moveunknownfile) {
    notifyname = filename;
    notifyunknown();
    dbg("** dbg: moving file to offline..");
    addfailnote(note_unknown);
    move(filepath, joinpath(settings.unknowndir, filename));
  }
  stoprun();
}

[[noreturn]] void rejectcorrupt() {
  platform::outln("Archive corrupted.");
  setverdict("ok", "corrupt");
  writesout();
  notifyname = filename;
  dbg("** dbg: moving file to offline..");
  addfailnote(note_corrupt);
  move(filepath, joinpath(settings.unknowndir, filename));
  tellcaller("Archive is corrupted..");
  notifycorrupt();
  stoprun();
}

void checkarchive() {
  if (settings.checkfile) {
    tellcaller("Checking file integrity..");
    if (checkfile(filepath, archnum) != 0) rejectcorrupt();
  }
  hostinfo.sout_status = "extracting...";
  hostinfo.sout_result = filename;
  writesout();
  tellcaller("Extracting file..");
  avaa(filepath, archnum);
  hostinfo.sout_status = "scanning...";
  writesout();
  tellcaller("Scanning..");
  scan_rc = virusscan(runstate.node);
  if (scan_rc != 0 && scan_rc != settings.verrorlevel)
    platform::outln("** there is problem with virus scanner **");
  cleartmp(runstate.node);
  // The archive by its full path: a list entry need not lie in s_updir,
  // and the directory is used as it is spelled on disk.
  if (settings.addfile.empty() || settings.addfile[0] != '-')
    addf(filepath, settings.addfile, archnum);
  if (settings.addcomment) addcomm(filepath, settings.commfile, archnum);
}

bool infected() { return scan_rc == settings.verrorlevel; }

void movebyextension() {
  // An infected file goes to found-dir only: moving it by extension first
  // would leave the virus verdict without its file.
  if (infected()) return;
  int i = movematch(matchpath);
  if (i == 0) return;
  const std::string &dir = settings.moverules[static_cast<size_t>(i - 1)].dir;
  dbg("** dbg: moving archive " + filepath + " -> " + dir);
  move(filepath, joinpath(dir, filename));
}

void verdict() {
  if (runstate.wait) {
    platform::outln("Press <ENTER>..");
    std::string line;
    platform::read_stdin_line(line);
  }
  hostinfo.sout_status = "ok";
  if (infected()) {
    notifyname = filename;
    if (settings.found_conf != "-") notifyvirus();
    hostinfo.sout_result = "virus";
    hostinfo.sout_detail = settings.found_user;
    tellcaller("File contains a virus. Reporting to SysOp.");
    dbg("** dbg: VIRUS! moving archive " + filepath + " -> " + settings.found_dir);
    addfailnote(note_virus);
    move(filepath, joinpath(settings.found_dir, filename));
  } else {
    tellcaller("Upload passed.");
    hostinfo.sout_result = username;
    hostinfo.sout_detail = filename;
  }
  writesout();
}

// One file from selection to verdict; false when a list ran out of files.
bool checkone() {
  is_picture = false;
  scan_rc = 0;
  if (runstate.listmode && !nextlistfile()) return false;
  if (settings.addpicturedesc) describepicture();
  archnum = archtype(filepath);
  dbg("** dbg: archive type #" + inttostr(archnum) + "/" + inttostr(settings.narch));
  if (archnum > settings.narch) {
    if (movematch(matchpath) == 0 && !is_picture && !isasciifile(filepath)) rejectunknown();
  } else {
    checkarchive();
  }
  movebyextension();
  verdict();
  return true;
}
} // namespace

int movematch(const std::string &path) {
  for (int i = 1; i <= settings.nmove; ++i)
    if (stripext(path) + settings.moverules[static_cast<size_t>(i - 1)].ext == path) return i;
  return 0;
}

void cleartmp(long long node) { removetree(workdir(node)); }

descrec adddesctext(descrec d, const std::string &text) {
  d.text = cut(d.text + text, desctextwidth);
  return d;
}

void tellcaller(const std::string &text) {
  if (sinmode && settings.visibilitylevel != 0) sendnodemsg(runstate.node, text);
}

void mode_pipeline() {
  runstart();
  dbg("** dbg: creating thread..");
  watch_thread = startwatchsin();
  dbg("** dbg: user: " + username);
  if (runstate.listmode) {
    max_files = p_howmanyfiles(runstate.filelist);
    dbg("** dbg: batchmode: max_files: " + inttostr(max_files));
  } else {
    getfiles();
  }
  file_index = 0;
  do {
    if (!checkone()) break;
  } while (runstate.listmode && file_index < max_files);
  endrun();
}
