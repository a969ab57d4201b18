#include "upload/holddir.h"
#include "base/callertext.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "bbbs/filearea.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "records/descfile.h"

#include <vector>

namespace {
constexpr int64_t linksize = 128; // a hold file shorter than this is a link

// The directories a link in a hold directory may lead into: the board's
// file areas (filedirg.000), the upload directory and those the
// configuration names; each as its real path.
std::vector<std::string> boarddirs() {
  std::vector<std::string> dirs;
  for (const boarddir &d : boarddirectories())
    if (d.role == boarddirrole::uploads || d.role == boarddirrole::optionaluploads) dirs.push_back(d.path);
  for (const filearea &a : boardareas()) dirs.push_back(a.dir);
  std::vector<std::string> real;
  for (const std::string &d : dirs)
    if (!d.empty() && d != "-") {
      std::string r = platform::real_path(d);
      if (!r.empty()) real.push_back(r);
    }
  return real;
}

// why: the whole line of the refusal.
uploadfile refusedfile(const std::string &name, const std::string &why) {
  uploadfile refused;
  refused.name = namepart(name);
  refused.received = runstate.user_file_name;
  refused.refused = why;
  return refused;
}

std::string yesno(bool b) { return b ? "TRUE" : "FALSE"; }
std::string quoted(const std::string &s) { return "\"" + s + "\""; }
} // namespace

bool insideboard(const std::string &target) {
  std::string real = platform::real_path(target);
  if (real.empty()) { // missing: where it would be
    std::string dir = platform::real_path(dirpart(target).empty() ? std::string(".") : dirpart(target));
    if (dir.empty()) return false;
    real = dir + platform::pathsep + namepart(target);
  }
  for (const std::string &d : boarddirs()) {
    std::string root = d == std::string(1, platform::pathsep) ? d : d + platform::pathsep;
    if (real.compare(0, root.size(), root) == 0) return true;
  }
  return false;
}

std::string gethold() {
  std::string path = nodearealistpath(runstate.node);
  if (!fileexists(path)) stop(path + ": no such file. quitting.");
  return holddirof(path);
}

std::string refusename(const std::string &name) {
  if (isdescfile(name)) return name + ": refused: that is the name of the board's description file.";
  if (name.find_first_of("\r\n\x1a") != std::string::npos)
    return name + ": refused: the name holds a line end, which the board's text files cannot keep.";
  // descript.ion shows a control byte as four; past 255 bytes no reader
  // would find the file's line, and its description would be lost.
  if (filetext(name).size() > maxstr)
    return name + ": refused: with its control bytes shown, the name is longer than " +
           inttostr(static_cast<int64_t>(maxstr)) + " bytes, which the board's description file cannot keep.";
  return {};
}

std::string refusereceived(const std::string &received, const std::string &name) {
  if (received.size() > maxstr)
    return received + ": refused: the name is longer than " + inttostr(static_cast<int64_t>(maxstr)) + " bytes.";
  return refusename(name);
}

std::string refusekind(const std::string &path) {
  platform::fileinfo i = platform::stat_path(path);
  if (!i.exists || i.isreg) return {};
  return path + ": refused: it is not a regular file (" + (i.isdir ? "a directory" : "a FIFO, a device or a socket") + ").";
}

uploadfile getfiles() {
  std::string updir = uploaddir();
  std::string name = runstate.user_file_name;
  dbg("** dbg: getfiles: seekhold:" + yesno(runstate.seekhold));
  dbg("** dbg: getfiles: s_updir is: " + quoted(updir) + ".");
  if (runstate.seekhold) {
    updir = gethold();
    dbg("** dbg: getfiles: NEW s_updir is: " + quoted(updir) + ".");
    std::string held = diskpath(joinpath(updir, name));
    if (std::string why = refusekind(held); !why.empty()) return refusedfile(name, why);
    int64_t size = 0;
    {
      platform::filehandle f = platform::open_read(held); // a missing file is a crash
      size = platform::handle_size(f);
    }
    if (size < linksize) {
      dbg("** dbg: getfiles: file is probably link.");
      descrec linkdesc = getdesc(held);
      std::string link = desclink(linkdesc);
      // Judged as the disk spells it: another spelling may be a link that
      // leads out, and that is the file that would be opened.
      name = diskpath(link);
      dbg("** dbg: getfiles: link: real file is: " + quoted(name));
      if (link.empty() || !insideboard(name)) {
        if (!link.empty()) return refusedfile(name, name + ": the link leads outside the board's directories. Refused.");
        return refusedfile(held, held + ": a file under 128 bytes is a link, and its description \"" + linkdesc.text +
                                     "\" names no file of the board (@l and a path). Refused.");
      }
      updir = dirpart(name);
      name = namepart(name);
    }
    dbg("** dbg: getfiles: NEW NEW s_updir is: " + quoted(updir) + ".");
    dbg("** dbg: getfiles: NEW user_file_name is: " + quoted(name) + ".");
  }
  uploadfile f;
  std::string given = joinpath(updir, name);
  f.matchpath = lowercase(given);
  f.path = diskpath(given);
  f.name = name;
  f.received = runstate.user_file_name;
  f.refused = refusereceived(f.received, name);
  // A name given with a directory names a file of the board, never one
  // elsewhere that happens to be reached from where the script runs.
  if (f.refused.empty() && !runstate.seekhold && !runstate.user_file_dir.empty() && !insideboard(f.path))
    f.refused = f.path + ": refused: it lies outside the board's directories.";
  if (f.refused.empty()) f.refused = refusekind(f.path);
  return f;
}
