#include "upload/pipeline.h"
#include "base/callertext.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/sinfile.h"
#include "platform/console.h"
#include "platform/files.h"
#include "upload/filelist.h"
#include "upload/holddir.h"
#include "upload/stages.h"
#include "upload/verdict.h"
#include "upload/watchsin.h"

namespace {
// Ends the run after the last file with its marker.
[[noreturn]] void endrun() {
  runend();
  quit(0);
}

// List entry n as the file to check.
uploadfile takeentry(int32_t n) { return setfile(listentry(runstate.filelist, n)); }

// Selects the next existing list entry; false when the list is done. No
// entry past the last is taken: a list ending with a missing file ends
// there.
bool nextlistfile(uploadrun &run, uploadfile &f) {
  for (bool first = true; run.file_index < run.max_files; first = false) {
    f = takeentry(++run.file_index);
    dbg("** dbg: batchmode: file: " + f.path);
    if (fileexists(f.path)) {
      screenln(f.path + "..");
      return true;
    }
    screenln(f.path + (first ? ": no such file. Skipping. #" : ": no such file. Skipping..#") +
                    inttostr(run.file_index));
  }
  return false;
}

// A list that named no file there is: its own verdict, never the one the
// last run left in sout.
void nofiles(uploadrun &run) {
  platform::outln("No files to process.");
  run.sout.sout_status = "ok";
  run.sout.sout_result = "nofiles";
  run.sout.sout_detail.clear();
  writesout(run.sout);
  tellcaller("No files to process!");
}

// The file to check, taken as its check begins; false when a list ran
// out of files.
bool selectfile(uploadrun &run, uploadfile &f) {
  if (runstate.listmode && !nextlistfile(run, f)) return false;
  f.size = platform::stat_path(f.path).size;
  return true;
}

// One file from selection to verdict; false when a list ran out of files.
// Each file starts fresh (no picture, no scan), as its selection made it.
// A rejection ends the run there, a list's too.
bool checkone(uploadrun &run, uploadfile &f) {
  if (!selectfile(run, f)) return false;
  giveverdict(run, f, runstages(run, f));
  return true;
}
} // namespace

void mode_pipeline() {
  uploadrun run;
  runstart();
  watchsin();
  dbg("** dbg: user: " + username);
  uploadfile f;
  if (runstate.listmode) {
    run.max_files = listlength(runstate.filelist);
    dbg("** dbg: batchmode: max_files: " + inttostr(run.max_files));
  } else {
    f = getfiles();
  }
  do {
    if (!checkone(run, f)) break;
  } while (runstate.listmode && run.file_index < run.max_files);
  if (run.judged == 0) nofiles(run);
  endrun();
}
