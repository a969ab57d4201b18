#include "upload/archcmd.h"
#include "base/callertext.h"
#include "base/dirops.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "run/runcmd.h"
#include "upload/fileops.h"

#include <vector>

namespace {
// Every value is a path or a node number, so a leading dash becomes "./":
// the same file, but never an option.
std::string pathvalue(const std::string &value) {
  return !value.empty() && value[0] == '-' ? "./" + value : value;
}

// Output is discarded unless --verbose2 asks to see the archiver at work.
std::string quiet(const workplace &w, const std::string &suffix) {
  return runstate.verbose2 && w.showoutput ? std::string() : suffix;
}

// What an unpack writes on its standard output, shown where the place shows it.
std::string unpackquiet(const workplace &w) { return w.showoutput ? std::string() : " > /dev/null"; }

std::string nodeword(const workplace &w) { return " node#" + inttostr(w.node); }

std::string freshworkdir(const workplace &w) {
  std::string dir = workdir(w);
  emptyworkdir(w);
  mkdir(dir);
  return dir;
}

// "archive" and the definition's extension, letters and digits only: some
// archivers choose the format by it. Never the name of the file to add.
std::string plainname(int i, const std::string &unlike = "") {
  std::string ext;
  for (char c : lowercase(archdefn(i).ext))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ext += c;
  std::string name = "archive";
  if (!unlike.empty() && lowercase(unlike) == name + (ext.empty() ? "" : "." + ext)) name += "1";
  return ext.empty() ? name : name + "." + ext;
}

std::string stagein(const workplace &w, const std::string &name) {
  std::string dir = archdir(w);
  emptydir(dir);
  return joinpath(dir, name);
}

// The archive under its plain name, for a command that only reads it: a
// second name for the same file, or a symbolic link to it.
std::string stageforreading(const workplace &w, const std::string &path, int i) {
  std::string staged = stagein(w, plainname(i));
  if (platform::link_error(path, staged) == 0) return staged;
  if (int err = platform::symlink_error(platform::absolute_path(path), staged))
    platform::fail_errno(err, true, staged.c_str());
  return staged;
}

constexpr int64_t mebibyte = 1024 * 1024;

// What an archive lists, as 7z reads it: its files (entries that are no
// directory), and whether it is a volume of an archive of several.
struct listing {
  bool known = false; // the listing could be read: files counts
  int64_t files = 0;
  bool volume = false;
};

listing listarchive(const std::string &staged) {
  listing l;
  std::string lister = platform::find_program("7z", "");
  if (lister.empty()) return l;
  std::string text;
  platform::runoptions opt;
  opt.cwd = dirpart(staged);
  opt.output = &text;
  opt.timelimit_s = settings.runlimit;
  opt.confined = true; // a listing writes nothing but its output, opened for it
  int rc = platform::run_program({lister, "l", "-slt", "-ba", namepart(staged)}, opt);
  // One block of lines per entry, each starting with its path. A
  // directory says so by "Folder = +" in most formats, by a D among the
  // letters of its attributes ("D", "HD", "RD drwx------") in 7z's own.
  int64_t files = 0;
  bool inentry = false, isdir = false;
  auto endentry = [&] {
    if (inentry && !isdir) ++files;
    inentry = isdir = false;
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("Path = ")) {
      endentry();
      inentry = true;
    } else if (line == "Folder = +" ||
               (line.starts_with("Attributes = ") && line.substr(13, line.find(' ', 13) - 13).find('D') != std::string::npos)) {
      isdir = true;
    } else if (line == "Split Before = +" || line == "Split After = +" || line == "Multivolume = +" ||
               line.starts_with("ERROR = Missing volume")) {
      l.volume = true;
    }
  }
  endentry();
  l.known = rc == 0;
  l.files = files;
  return l;
}

// The entries below dir that are no directory: what an unpack wrote.
int64_t writtenfiles(const std::string &dir) {
  int64_t n = 0;
  for (const platform::direntry &e : platform::list_dir(dir))
    n += e.isdir ? writtenfiles(joinpath(dir, e.name)) : 1;
  return n;
}

// Why the unpack into dir did not write all the archive holds, as its
// listing l tells: a lone volume, or fewer files than it lists.
std::string shortunpack(const listing &l, const std::string &dir, const std::string &what) {
  if (l.volume) return what + ": it is one volume of an archive of several, whose files are not all in it.";
  int64_t written = writtenfiles(dir);
  if (l.known && written < l.files)
    return what + ": the archiver wrote " + inttostr(written) + " of the " + inttostr(l.files) +
           " files the archive lists.";
  return {};
}

// The unpack command of definition i on the archive, in dir. A command
// may name its directory as %tmp/%node, so together they name dir. Why
// the files unpacked are not all the archive holds, or empty; what they
// are is made readable for the scan either way.
std::string unpack(const workplace &w, int i, const std::string &path, const std::string &dir, const std::string &tmp,
                   const std::string &node, const std::string &what) {
  std::string staged = stageforreading(w, path, i);
  dbg("** dbg: new \"avaa\"" + nodeword(w));
  // The listing runs beside the unpack, which it does not delay: both only
  // read the archive.
  listing l;
  platform::worker lister;
  platform::startworker(lister, [&](platform::stopsignal &) { l = listarchive(staged); });
  // The watch's last walk opens up what it measures: for a tree of many
  // files one walk less.
  bool opened = false;
  std::string watched = workdir(w);
  platform::growthwatch growth{watched, settings.unpacklimit * mebibyte, dir == watched ? &opened : nullptr};
  int rc = runcmd(fillcmd(archdefn(i).unpack, {{"%f", staged}, {"%tmp", pathvalue(tmp)}, {"%node", pathvalue(node)}}),
                  writingstep(dir, unpackquiet(w), dir, growth));
  platform::joinworker(lister);
  if (!opened) platform::open_tree(dir);
  std::string why = unpackfailure(rc, what);
  // An archiver's warning (1: unzip's for a name it had to change, such as
  // one with backslashes) passes only where the listing shows every file
  // written: skipped entries (a wrong password, an unknown method) are
  // missing from the tree, and the count catches them.
  if (rc == 1 && l.known && !l.volume && writtenfiles(dir) == l.files) why.clear();
  if (why.empty()) why = shortunpack(l, dir, what);
  clearstage(w);
  return why;
}

// The test command of definition i on an archive in the archive directory.
int runtest(const workplace &w, int i, const std::string &staged) {
  return runcmd(fillcmd(archdefn(i).test, {{"%f", staged}}), teststep(dirpart(staged), quiet(w, "> /dev/null")));
}

// The archive of a bare name lies where the upload does.
std::string archivepath(const std::string &archive) {
  return dirpart(archive).empty() ? joinpath(uploaddir(), archive) : archive;
}

// One change of an archive: add-file or add-comment, with its words.
struct addstep {
  std::string command;
  const char *skipword, *word;
  std::string file;
  bool underbarename; // the file is added under its bare name
  const char *suffix;
};

addstep filestep(int i, const std::string &file) {
  return {archdefn(i).addfile, "addfile", "addf", file, true, " > /dev/null"};
}

addstep commentstep(int i, const std::string &commentfile) {
  return {archdefn(i).addcomment, "addcomm", "addcomm", commentfile, false, "> /dev/null"};
}

// The steps that can run: those with a command and an existing file.
std::vector<addstep> runnable(const std::vector<addstep> &steps) {
  std::vector<addstep> out;
  for (const addstep &st : steps) {
    if (st.command == "-") dbg(std::string("** dbg: \"") + st.skipword + "\" skipped.");
    else if (!fileexists(st.file)) problemline(std::string(st.word) + ": " + st.file + ": no such file. Not added.");
    else out.push_back(st);
  }
  return out;
}

// Why the exit of a step leaves the upload as it was: past the time limit,
// or any failure when there is no test to judge the changed copy by (an
// archiver may exit non-zero on a mere warning; the test tells).
std::string stepfailure(int rc, int i) {
  if (rc == platform::timedout) return pastlimit("the archiver");
  if (rc != 0 && archdefn(i).test == "-") return "the archiver exited with code " + inttostr(rc) + ".";
  return {};
}

// The steps run one after the other on one working copy of the archive,
// which replaces the upload only once it has passed its test; otherwise,
// or when a step fails as stepfailure says, the upload stays as it was.
void addto(const workplace &w, const std::string &archive, int i, const std::vector<addstep> &wanted) {
  std::vector<addstep> steps = runnable(wanted);
  if (steps.empty()) return;
  std::string words;
  for (const addstep &st : steps) words += (words.empty() ? "" : ", ") + std::string(st.word);
  std::string path = archivepath(archive);
  std::string staged = stagein(w, plainname(i, namepart(steps[0].file)));
  std::string dir = dirpart(staged);
  workcopy(path, staged);
  for (const addstep &st : steps) {
    // Added from the archive directory under its bare name, so no archiver
    // stores the board's own directories in the archive.
    std::string barename = namepart(st.file);
    if (st.underbarename) workcopy(st.file, dir + barename);
    dbg(std::string("** dbg: new \"") + st.word + "\"" + nodeword(w));
    int rc = runcmd(fillcmd(st.command, {{"%f", pathvalue(st.underbarename ? barename : st.file)}, {"%a", namepart(staged)}}),
                    writingstep(dir, quiet(w, st.suffix), dir));
    std::string why = stepfailure(rc, i);
    if (!why.empty()) {
      screenln(std::string(st.word) + ": " + why + " The upload stays as it was.");
      clearstage(w);
      return;
    }
  }
  // The copy goes to the device while it is tested.
  replacing upload(path, staged);
  if (provesgood(staged, i, w)) upload.finish();
  else problemline(words + ": the changed archive did not pass its test; the upload stays as it was.");
  clearstage(w);
}
} // namespace

std::string freshstage(int i) { return stagein(boardplace(), plainname(i)); }
void clearstage(const workplace &w) { cleardir(archdir(w)); }

bool provesgood(const std::string &staged, int i, const workplace &w) {
  if (!platform::lstat_path(staged).isreg) return false;
  if (archdefn(i).test == "-") return true;
  return runtest(w, i, staged) == 0;
}

int archivetest(const std::string &path, int i, const workplace &w) {
  std::string staged = stageforreading(w, path, i);
  int rc = runtest(w, i, staged);
  clearstage(w);
  return rc;
}

std::string pastlimit(const std::string &what) {
  return what + " ran past the time limit of " + inttostr(settings.runlimit) + " seconds.";
}

namespace {
// The ends of the reasons that are not the upload's own.
const std::string nospaceend = " ran out of disk space.";
const std::string notstartedend = ": the archiver could not be started.";
} // namespace

std::string boundfailure(int rc, const std::string &what) {
  if (rc == platform::timedout) return pastlimit(what);
  if (rc == platform::overlimit)
    return "Unpacked, it takes more than the " + inttostr(settings.unpacklimit) + " MiB that unpacklimit allows.";
  if (rc == platform::nospace) return what + nospaceend;
  return {};
}

std::string unpackfailure(int rc, const std::string &what) {
  std::string bound = boundfailure(rc, what);
  if (!bound.empty()) return bound;
  if (rc == 126 || rc == 127) return what + notstartedend;
  if (rc > 128 && rc <= 128 + 64) return what + ": the archiver was ended by signal " + inttostr(rc - 128) + ".";
  if (rc != 0) return what + ": the archiver exited with code " + inttostr(rc) + ".";
  return {};
}

bool cannotchecknow(const std::string &why) { return why.ends_with(nospaceend) || why.ends_with(notstartedend); }

bool emptyworkdir(long long node) { return emptyworkdir(workplace{settings.tmpdir, node}); }

bool emptyworkdir(const workplace &w) {
  // The common case, a directory the last run left empty: one look.
  if (workdirempty(w)) return true;
  std::string dir = workdir(w);
  platform::open_tree(dir);
  // A real directory this process may write stays for the next step and
  // run, emptied; whatever else stands there goes.
  platform::fileinfo fi = platform::lstat_path(dir);
  if (fi.isdir && !fi.islink && platform::dir_writable(dir)) {
    cleardir(dir);
    return platform::list_dir(dir).empty();
  }
  removetree(dir);
  return !platform::lstat_path(dir).exists;
}

bool workdirempty(long long node) { return workdirempty(workplace{settings.tmpdir, node}); }

bool workdirempty(const workplace &w) {
  std::string dir = workdir(w);
  platform::fileinfo fi = platform::lstat_path(dir);
  return fi.isdir && !fi.islink && (fi.mode & 0700) == 0700 && platform::dir_writable(dir) &&
         platform::list_dir(dir).empty();
}

std::string clearworkdir(long long node) {
  if (emptyworkdir(node)) return {};
  return "The work directory " + workdir(node) + " holds files of an earlier run that cannot be removed.";
}

std::string unpackupload(const std::string &path, int i, const workplace &w) {
  const archdef &a = archdefn(i);
  bool executable = a.ext == "executable";
  if (executable) {
    std::string dir = freshworkdir(w);
    dbg("** dbg: file is executable.");
    copy(path, joinpath(dir, namepart(path)));
  }
  if (a.unpack != "-") return unpack(w, i, path, freshworkdir(w), w.tmpdir, inttostr(w.node), "Unpacking it");
  if (!executable) stop("No archiver assigned for this file type. Quitting.");
  return {};
}

std::string unpackinto(const std::string &path, int i, const std::string &dir) {
  std::string parent = dirpart(dir);
  return unpack(boardplace(), i, path, dir, parent.substr(0, parent.size() - 1), namepart(dir),
                "Unpacking an archive inside it");
}

void packworkdir(const std::string &path, int i) {
  const archdef &a = archdefn(i);
  if (a.pack == "-") {
    dbg("** dbg: \"pakkaa\" skipped.");
    return;
  }
  workplace w = boardplace();
  dbg("** dbg: new \"pakkaa\"" + nodeword(w));
  runcmd(fillcmd(a.pack, {{"%f", pathvalue(path)}}), writingstep(workdir(w), quiet(w, "> /dev/null"), dirpart(path)));
}

void addfiletoarchive(const std::string &archive, const std::string &file, int i) {
  addto(boardplace(), archive, i, {filestep(i, file)});
}

void addcommenttoarchive(const std::string &archive, const std::string &commentfile, int i) {
  addto(boardplace(), archive, i, {commentstep(i, commentfile)});
}

void addboth(const std::string &archive, const std::string *file, const std::string *commentfile, int i,
             const workplace &w) {
  std::vector<addstep> steps;
  if (file) steps.push_back(filestep(i, *file));
  if (commentfile) steps.push_back(commentstep(i, *commentfile));
  addto(w, archive, i, steps);
}

int checkfile(const std::string &path, int i, soutrecord &sout) {
  const archdef &a = archdefn(i);
  dbg("** dbg: Checking file..");
  if (a.test == "-") {
    dbg("** dbg: \"checkfile\" skipped.");
    return 0;
  }
  sout.sout_status = "checking...";
  writesout(sout);
  return archivetest(path, i, boardplace());
}
