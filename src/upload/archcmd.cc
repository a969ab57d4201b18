#include "upload/archcmd.h"
#include "config/settings.h"
#include "frame/crash.h"
#include "frame/nodepath.h"
#include "frame/resultfiles.h"
#include "frame/runstate.h"
#include "frame/strutil.h"
#include "platform/console.h"
#include "platform/files.h"
#include "upload/fileops.h"
#include "upload/runcmd.h"

#include <utility>
#include <vector>

namespace {
// A value as one shell word. Every value is a path or a node number, so a
// leading dash becomes "./-": the same file, but never an option.
std::string shellword(const std::string &value) {
  return shellquote(!value.empty() && value[0] == '-' ? "./" + value : value);
}

// Output is discarded unless --verbose2 asks to see the archiver at work.
std::string quiet(const std::string &suffix) { return runstate.verbose2 ? std::string() : suffix; }

std::string nodeword() { return " node#" + inttostr(runstate.node); }

void freshworkdir() {
  std::string dir = workdir(runstate.node);
  removetree(dir);
  mkdir(dir);
  changedir(dir);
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
  changedir(dir.empty() ? settings.s_updir : dir);
  dbg(std::string("** dbg: new \"") + word + "\"" + nodeword());
  runcmd(fillcmd(command, {{"%f", shellword(file)}, {"%a", shellword(namepart(archive))}}) +
         quiet(suffix));
}
} // namespace

void avaa(const std::string &path, int i) {
  const archdef &a = archdefn(i);
  bool executable = a.ext == "executable";
  if (executable) {
    freshworkdir();
    dbg("** dbg: file is executable.");
    copy(path, joinpath(workdir(runstate.node), namepart(path)));
  }
  if (a.unpack != "-") {
    freshworkdir();
    dbg("** dbg: new \"avaa\"" + nodeword());
    runcmd(fillcmd(a.unpack, {{"%f", shellword(path)},
                              {"%tmp", shellword(settings.tmpdir)},
                              {"%node", shellquote(inttostr(runstate.node))}}));
  } else if (!executable) {
    platform::outln("No archiver assigned for this file type. Quitting.");
    quit(0);
  }
}

void pakkaa(const std::string &path, int i) {
  const archdef &a = archdefn(i);
  if (a.pack == "-") {
    dbg("** dbg: \"pakkaa\" skipped.");
    return;
  }
  changedir(workdir(runstate.node));
  dbg("** dbg: new \"pakkaa\"" + nodeword());
  runcmd(fillcmd(a.pack, {{"%f", shellword(path)}}) + quiet("> /dev/null"));
}

void addf(const std::string &archive, const std::string &file, int i) {
  addto(archdefn(i).addfile, "addfile", "addf", archive, file, " > /dev/null");
}

void addcomm(const std::string &archive, const std::string &commentfile, int i) {
  addto(archdefn(i).addcomment, "addcomm", "addcomm", archive, commentfile, "> /dev/null");
}

int checkfile(const std::string &path, int i) {
  const archdef &a = archdefn(i);
  dbg("** dbg: Checking file..");
  if (a.test == "-") {
    dbg("** dbg: \"checkfile\" skipped.");
    return 0;
  }
  hostinfo.sout_status = "checking...";
  writesout();
  changedir(settings.s_updir);
  return runcmd(fillcmd(a.test, {{"%f", shellword(path)}}) + quiet("> /dev/null"));
}
