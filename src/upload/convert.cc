#include "upload/convert.h"
#include "upload/fileops.h"
#include "base/dirops.h"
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
#include "upload/nested.h"
#include "upload/virusscan.h"
#include "records/notices.h"
#include "platform/dirs.h"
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

// Nothing is converted: the reason on the console, the work directory
// cleared.
[[noreturn]] void failconversion(const std::string &why) {
  cleartmp(runstate.node);
  platform::outln("Conversion failed. " + why);
  endconvert("noarch");
}

// Whether everything below dir is a directory or a regular file: a packer
// would follow a link out of the tree, or wait on a pipe.
bool onlyfiles(const std::string &dir) {
  for (const platform::direntry &e : platform::list_dir(dir)) {
    if (e.islink || (!e.isdir && !e.isreg)) return false;
    if (e.isdir && !onlyfiles(joinpath(dir, e.name))) return false;
  }
  return true;
}

// The upload and what was unpacked from it go through the scanner before
// anything is packed: an infected upload is not converted (the verdict
// "virus", nothing moved), one the scanner did not judge neither.
void checkbeforepacking(const uploadfile &f) {
  scanresult s = scanupload(runstate.node, f.path, f.name);
  if (s.rc == 0 && unscanned(s).empty()) return;
  if (s.rc == 0) failconversion(unscanned(s));
  if (s.rc == settings.verrorlevel && !onlylimits(s)) {
    cleartmp(runstate.node);
    platform::outln("Not converted: the virus scanner found " + foundtext(s.found) + ".");
    endconvert("virus");
  }
  failconversion(s.rc == settings.verrorlevel ? "The virus scanner could not check all of it." :
                                                "The virus scanner did not judge it (exit code " + inttostr(s.rc) + ").");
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
  dbg("** dbg: converting archive..");
  if (std::string left = clearworkdir(runstate.node); !left.empty()) failconversion(left);
  std::vector<std::string> nesteddirs;
  std::string unfinished = avaa(f.path, f.archnum);
  if (unfinished.empty()) unfinished = unpacknested(runstate.node, &nesteddirs);
  if (!unfinished.empty()) failconversion(unfinished);
  checkbeforepacking(f);
  for (const std::string &dir : nesteddirs) removetree(dir);
  if (!onlyfiles(workdir(runstate.node)))
    failconversion("It holds links or special files, which are never packed into another archive.");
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
