// conv=<ext>: repacks the upload into another archive format beside it.
#include "config/settings.h"
#include "frame/crash.h"
#include "frame/modes.h"
#include "frame/nodepath.h"
#include "frame/resultfiles.h"
#include "frame/runstate.h"
#include "frame/strutil.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "records/descfile.h"
#include "upload/archcmd.h"
#include "upload/archtype.h"
#include "upload/holddir.h"
#include "upload/pipeline.h"
#include "upload/uploadstate.h"

namespace {
[[noreturn]] void endconvert(const std::string &result, const std::string &tocaller = "") {
  hostinfo.sout_status = "ok";
  hostinfo.sout_result = result;
  writesout();
  if (!tocaller.empty()) tellcaller(tocaller);
  runend();
  quit(0);
}

int findtarget(const std::string &ext) {
  for (int i = 1; i <= settings.narch; ++i)
    if (lowercase(archdefn(i).ext) == lowercase(ext)) return i;
  return 0;
}

bool taken(const std::string &path) { return platform::lstat_path(path).exists; }

// A name in dir that nothing has: the pack command must start a new archive.
std::string freshname(const std::string &dir, const std::string &ext) {
  for (int k = 0;; ++k) {
    std::string p = dir + "#conv" + inttostr(runstate.node) + "-" + inttostr(k) + "#." + ext;
    if (!taken(p)) return p;
  }
}
} // namespace

void mode_convert() {
  runstart();
  int conv_index = findtarget(runstate.packer_ext);
  if (conv_index == 0 || archdefn(conv_index).pack == "-") {
    platform::outln("unsupported archiver format.");
    endconvert("noarch");
  }
  getfiles();
  archnum = archtype(filepath);
  dbg("** dbg: archive type #" + inttostr(archnum));
  if (archnum > settings.narch) {
    platform::outln("unsupported archiver format.");
    endconvert("noarch", "Sorry, I can't handle this archiver format.");
  }
  // The new archive lies beside the upload: only the name loses its
  // extension, never a dotted directory.
  const std::string &ext = archdefn(conv_index).ext;
  std::string dir = dirpart(filepath);
  std::string newname = cut(stripext(filename) + "." + ext);
  std::string newpath = cut(dir + newname);
  if (lowercase(newpath) == lowercase(filepath) || platform::same_file(newpath, filepath)) {
    // The pack command would work on the upload itself: nothing to do.
    platform::outln("file is already in that format.");
    endconvert("converted");
  }
  if (taken(newpath)) {
    // Another file of that name is not ours to replace.
    platform::outln(newpath + ": file exists. Not converted.");
    endconvert("noarch");
  }
  cleartmp(runstate.node);
  dbg("** dbg: converting archive..");
  avaa(filepath, archnum);
  // Packed under a name of its own and renamed into place complete, so a
  // failed pack never leaves half an archive under the new name.
  std::string packed = freshname(dir, ext);
  pakkaa(packed, conv_index);
  cleartmp(runstate.node);
  if (!fileexists(packed)) {
    platform::remove_file(packed);
    platform::outln("Conversion failed: the archiver made no archive.");
    endconvert("noarch");
  }
  if (int err = platform::rename_error(packed, newpath)) platform::fail_errno(err, true, newpath.c_str());
  descrec d = getdesc(filepath);
  d.name = newname;
  appenddesc(newpath, d);
  dbg("** dbg: new file is: " + newpath);
  endconvert("converted");
}
