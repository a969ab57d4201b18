#include "upload/convert.h"
#include "base/dirops.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "records/descfile.h"
#include "records/notices.h"
#include "upload/archcmd.h"
#include "upload/fileops.h"
#include "upload/holddir.h"
#include "upload/stages.h"
#include "upload/treecompare.h"
#include "upload/verdict.h"

namespace {
const char *const cannotconvert = "Sorry, I can't handle this archiver format.";

verdict conversion(const std::string &word, const std::string &line, const std::string &tocaller = "") {
  verdict v;
  v.word = word;
  v.line = line;
  v.result = word;
  v.tocaller = tocaller;
  v.ends = true;
  return v;
}

[[noreturn]] void converted(const std::string &line = "") { giveconversion(conversion("converted", line)); }
[[noreturn]] void notconverted(const std::string &line, const std::string &tocaller = "") {
  giveconversion(conversion("noarch", line, tocaller));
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
  notconverted("Conversion failed. " + why);
}

// A stage's decision ends the conversion: an infected upload is not
// converted (the verdict "virus", nothing moved), nor one a stage could not
// check whole.
void stopat(const verdict &v) {
  if (!decided(v)) return;
  if (v.word != "virus") failconversion(v.said.reason);
  cleartmp(runstate.node);
  giveconversion(conversion("virus", "Not converted: the virus scanner found " + foundtext(v.said.found) + "."));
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

// Another file of the new name is not ours to replace.
[[noreturn]] void existsalready(const std::string &newpath) { notconverted(newpath + ": file exists. Not converted."); }

// The packed archive at newpath: in place of the upload, or only where no
// file is (false when one is).
bool putconverted(const std::string &packed, const std::string &newpath, bool inplace) {
  if (!inplace) return placenew(packed, newpath);
  replacewith(newpath, packed);
  return true;
}

// The new archive unpacked again, beside itself in the emptied work
// directory, must give back the tree that was scanned: a packer that
// skipped a dot file, a name it could not store or an empty directory, or
// that changed a name's case, made another archive than the one asked
// for. What it lacks, one line each; empty when it holds just that tree.
std::vector<std::string> whatpackinglost(std::string &packed, int i, const std::vector<treeentry> &scanned) {
  std::string dir = workdir(runstate.node);
  std::string kept = joinpath(dir, namepart(packed));
  std::string back = joinpath(dir, "unpacked");
  if (platform::rename_error(packed, kept) != 0) return {"the new archive could not be read back."};
  packed = kept;
  mkdir(back);
  std::string why = unpackinto(packed, i, back);
  if (!why.empty()) return {why};
  return treedifferences(scanned, treemanifest(back));
}

// The SysOp learns which files the packer dropped; the caller only that
// nothing was converted.
[[noreturn]] void packinglost(const uploadfile &f, const std::string &ext, const std::vector<std::string> &lost) {
  std::string listed;
  for (size_t k = 0; k < lost.size() && k < 5; ++k) listed += (k ? "; " : "") + lost[k];
  if (lost.size() > 5) listed += "; and " + inttostr(static_cast<long long>(lost.size() - 5)) + " more";
  noticedetail d;
  d.reason = "The archiver did not pack all of it: " + listed + ".";
  notifyconversion(f.name, ext, d);
  cleartmp(runstate.node);
  clearstage();
  notconverted("Conversion failed: the new archive does not hold what the upload holds (" + listed +
                   "). The upload stays as it was.",
               cannotconvert);
}

// The upload unpacked whole and scanned, as the upload check does it,
// before anything is packed; the work directory then holds just what the
// upload holds.
std::vector<treeentry> unpackandscan(uploadfile &f) {
  stopat(freshwork(f));
  std::vector<std::string> nesteddirs;
  stopat(unpackwhole(f, &nesteddirs));
  stopat(scanwhole(f));
  for (const std::string &dir : nesteddirs) removetree(dir);
  if (!onlyfiles(workdir(runstate.node)))
    failconversion("It holds links or special files, which are never packed into another archive.");
  return treemanifest(workdir(runstate.node));
}
} // namespace

void mode_convert() {
  runstart();
  int conv_index = findtarget(runstate.packer_ext);
  if (conv_index == 0 || archdefn(conv_index).pack == "-") notconverted("unsupported archiver format.");
  uploadfile f = getfiles();
  if (!f.refused.empty()) notconverted(f.refused, cannotconvert);
  identifyformat(f);
  if (f.archnum > settings.narch) notconverted("unsupported archiver format.", cannotconvert);
  // Decided by what the file is, not by its name.
  if (f.archnum == conv_index) converted("file is already in that format.");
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
  std::vector<treeentry> scanned = unpackandscan(f);
  // Packed under a plain name in the archive directory and put in place
  // complete, so a failed pack never leaves half an archive under the new
  // name, and the packer never sees the upload's name.
  std::string packed = freshstage(conv_index);
  packworkdir(packed, conv_index);
  cleartmp(runstate.node);
  bool made = provesgood(packed, conv_index);
  if (made) {
    std::vector<std::string> lost = whatpackinglost(packed, conv_index, scanned);
    if (!lost.empty()) packinglost(f, ext, lost);
  }
  bool placed = made && putconverted(packed, newpath, inplace);
  cleartmp(runstate.node);
  clearstage();
  if (made && !placed) existsalready(newpath);
  if (!made) notconverted("Conversion failed: the archiver made no archive that passes its test.");
  dbg("** dbg: new file is: " + newpath);
  if (inplace) converted(); // its description stays with its name
  descrec d = getdesc(f.path);
  d.name = newname;
  appenddesc(newpath, d);
  converted();
}
