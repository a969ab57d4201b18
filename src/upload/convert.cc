// conv=<ext>: repacks the upload into another archive format beside it.
#include "config/settings.h"
#include "frame/crash.h"
#include "frame/modes.h"
#include "frame/nodepath.h"
#include "frame/resultfiles.h"
#include "frame/runstate.h"
#include "frame/strutil.h"
#include "platform/console.h"
#include "platform/files.h"
#include "records/descfile.h"
#include "upload/archcmd.h"
#include "upload/archtype.h"
#include "upload/holddir.h"
#include "upload/pipeline.h"
#include "upload/uploadstate.h"

namespace {
[[noreturn]] void endconvert(const std::string &result) {
  hostinfo.sout_status = "ok";
  hostinfo.sout_result = result;
  writesout();
  runend();
  quit(0);
}

int findtarget(const std::string &ext) {
  for (int i = 1; i <= settings.narch; ++i)
    if (lowercase(archdefn(i).ext) == lowercase(ext)) return i;
  return 0;
}

std::string dirof(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
} // namespace

void mode_convert() {
  runstart();
  int conv_index = findtarget(runstate.packer_ext);
  if (conv_index == 0) {
    platform::outln("unsupported archiver format.");
    endconvert("noarch");
  }
  getfiles();
  archnum = archtype(filepath);
  dbg("** dbg: archive type #" + inttostr(archnum));
  if (archnum > settings.narch) {
    platform::outln("unsupported archiver format.");
    tellcaller("Sorry, I can't handle this archiver format.");
    endconvert("noarch");
  }
  const std::string &ext = archdefn(conv_index).ext;
  std::string newpath = cut(stripext(filepath) + "." + ext);
  std::string newname = cut(stripext(filename) + "." + ext);
  if (lowercase(newpath) == lowercase(filepath) || platform::same_file(newpath, filepath)) {
    // The pack command would work on the upload itself: nothing to do.
    platform::outln("file is already in that format.");
    endconvert("converted");
  }
  cleartmp(runstate.node);
  dbg("** dbg: converting archive..");
  descrec d = getdesc(filepath);
  d.name = newname;
  appenddesc(newpath, d);
  avaa(filepath, archnum);
  // Packed under a name of its own and renamed into place complete, so a
  // failed pack never leaves half an archive under the new name.
  std::string packed = cut(dirof(newpath) + "#conv" + inttostr(runstate.node) + "#." + ext);
  platform::remove_file(packed);
  pakkaa(packed, conv_index);
  if (fileexists(packed)) platform::rename_path(packed, newpath);
  dbg("** dbg: new file is: " + newpath);
  cleartmp(runstate.node);
  endconvert("converted");
}
