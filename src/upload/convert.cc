#include "upload/convert.h"
#include "upload/fileops.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/files.h"
#include "records/descfile.h"
#include "run/resultfiles.h"
#include "upload/archcmd.h"
#include "upload/archtype.h"
#include "upload/holddir.h"
#include "upload/pipeline.h"

namespace {
[[noreturn]] void endconvert(const std::string &result, const std::string &tocaller = "") {
  hostinforec sout;
  sout.sout_status = "ok";
  sout.sout_result = result;
  writesout(sout);
  if (!tocaller.empty()) tellcaller(tocaller);
  runend();
  quit(0);
}

int findtarget(const std::string &ext) {
  for (int i = 1; i <= settings.narch; ++i)
    if (lowercase(archdefn(i).ext) == lowercase(ext)) return i;
  return 0;
}

// Another file of the new name is not ours to replace.
[[noreturn]] void existsalready(const std::string &newpath) {
  platform::outln(newpath + ": file exists. Not converted.");
  endconvert("noarch");
}

// The packed archive at newpath: in place of the upload, or only where no
// file is (false when one is).
bool putconverted(const std::string &packed, const std::string &newpath, bool inplace) {
  if (!inplace) return placenew(packed, newpath);
  replacewith(newpath, packed);
  return true;
}
} // namespace

void mode_convert() {
  runstart();
  int conv_index = findtarget(runstate.packer_ext);
  if (conv_index == 0 || archdefn(conv_index).pack == "-") {
    platform::outln("unsupported archiver format.");
    endconvert("noarch");
  }
  uploadfile f = getfiles();
  if (!f.refused.empty()) {
    platform::outln(f.refused);
    endconvert("noarch", "Sorry, I can't handle this archiver format.");
  }
  f.archnum = archtype(f.path);
  dbg("** dbg: archive type #" + inttostr(f.archnum));
  if (f.archnum > settings.narch) {
    platform::outln("unsupported archiver format.");
    endconvert("noarch", "Sorry, I can't handle this archiver format.");
  }
  if (f.archnum == conv_index) {
    // Decided by what the file is, not by its name.
    platform::outln("file is already in that format.");
    endconvert("converted");
  }
  // The new archive lies beside the upload: only the name loses its
  // extension, never a dotted directory. When that is the upload's own name
  // (an ARJ archive called game.zip), the converted archive takes its place.
  const std::string &ext = archdefn(conv_index).ext;
  std::string dir = dirpart(f.path);
  std::string newname = stripext(f.name) + "." + ext;
  std::string newpath = dir + newname;
  bool inplace = lowercase(newname) == lowercase(namepart(f.path)) || platform::same_file(newpath, f.path);
  if (inplace) newpath = f.path;
  else if (nametaken(dir, newname)) existsalready(newpath);
  cleartmp(runstate.node);
  dbg("** dbg: converting archive..");
  std::string unfinished = unpackfailure(avaa(f.path, f.archnum), "Unpacking it", f.path, f.archnum);
  if (!unfinished.empty()) {
    cleartmp(runstate.node);
    platform::outln("Conversion failed. " + unfinished);
    endconvert("noarch");
  }
  // Packed under a plain name in the archive directory and put in place
  // complete, so a failed pack never leaves half an archive under the new
  // name, and the packer never sees the upload's name.
  std::string packed = freshstage(conv_index);
  pakkaa(packed, conv_index);
  cleartmp(runstate.node);
  bool made = provesgood(packed, conv_index);
  bool placed = made && putconverted(packed, newpath, inplace);
  clearstage();
  if (made && !placed) existsalready(newpath);
  if (!made) {
    platform::outln("Conversion failed: the archiver made no archive that passes its test.");
    endconvert("noarch");
  }
  dbg("** dbg: new file is: " + newpath);
  if (inplace) endconvert("converted"); // its description stays with its name
  descrec d = getdesc(f.path);
  d.name = newname;
  appenddesc(newpath, d);
  endconvert("converted");
}
