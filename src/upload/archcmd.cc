#include "upload/archcmd.h"
#include "base/dirops.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "run/runcmd.h"
#include "upload/fileops.h"

namespace {
// Every value is a path or a node number, so a leading dash becomes "./":
// the same file, but never an option.
std::string pathvalue(const std::string &value) {
  return !value.empty() && value[0] == '-' ? "./" + value : value;
}

// Output is discarded unless --verbose2 asks to see the archiver at work.
std::string quiet(const std::string &suffix) { return runstate.verbose2 ? std::string() : suffix; }

std::string nodeword() { return " node#" + inttostr(runstate.node); }

std::string freshworkdir() {
  std::string dir = workdir(runstate.node);
  removetree(dir);
  mkdir(dir);
  return dir;
}

// addf and addcomm: the same steps with their own command and words.
void addto(const std::string &command, const char *skipword, const char *word,
           const std::string &archive, const std::string &file, const std::string &suffix) {
  if (command == "-") {
    dbg(std::string("** dbg: \"") + skipword + "\" skipped.");
    return;
  }
  // An archive given with its directory is worked on where it really is
  // (a list entry elsewhere, the spelling on disk); a bare name in s_updir.
  std::string dir = dirpart(archive);
  dbg(std::string("** dbg: new \"") + word + "\"" + nodeword());
  runcmd(fillcmd(command, {{"%f", pathvalue(file)}, {"%a", pathvalue(namepart(archive))}}),
         {dir.empty() ? settings.s_updir : dir, quiet(suffix)});
}
} // namespace

void avaa(const std::string &path, int i) {
  const archdef &a = archdefn(i);
  bool executable = a.ext == "executable";
  if (executable) {
    std::string dir = freshworkdir();
    dbg("** dbg: file is executable.");
    copy(path, joinpath(dir, namepart(path)));
  }
  if (a.unpack != "-") {
    std::string dir = freshworkdir();
    dbg("** dbg: new \"avaa\"" + nodeword());
    runcmd(fillcmd(a.unpack, {{"%f", pathvalue(path)},
                              {"%tmp", pathvalue(settings.tmpdir)},
                              {"%node", inttostr(runstate.node)}}),
           {dir, ""});
  } else if (!executable) {
    stop("No archiver assigned for this file type. Quitting.");
  }
}

void pakkaa(const std::string &path, int i) {
  const archdef &a = archdefn(i);
  if (a.pack == "-") {
    dbg("** dbg: \"pakkaa\" skipped.");
    return;
  }
  dbg("** dbg: new \"pakkaa\"" + nodeword());
  runcmd(fillcmd(a.pack, {{"%f", pathvalue(path)}}), {workdir(runstate.node), quiet("> /dev/null")});
}

void addf(const std::string &archive, const std::string &file, int i) {
  addto(archdefn(i).addfile, "addfile", "addf", archive, file, " > /dev/null");
}

void addcomm(const std::string &archive, const std::string &commentfile, int i) {
  addto(archdefn(i).addcomment, "addcomm", "addcomm", archive, commentfile, "> /dev/null");
}

int checkfile(const std::string &path, int i, const std::string &updir, hostinforec &sout) {
  const archdef &a = archdefn(i);
  dbg("** dbg: Checking file..");
  if (a.test == "-") {
    dbg("** dbg: \"checkfile\" skipped.");
    return 0;
  }
  sout.sout_status = "checking...";
  writesout(sout);
  return runcmd(fillcmd(a.test, {{"%f", pathvalue(path)}}), {updir, quiet("> /dev/null")});
}
