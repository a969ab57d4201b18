// checkcfg: the configuration as the reader took it (its errors and
// warnings are counted, not fatal), then what a failed upload would show
// otherwise: directories, files, programs, the scanner and each archiver
// definition tried on the spot. Everything it makes lies in a temporary
// directory of its own, removed at the end; the board is not touched.
#include "app/checkcfg.h"
#include "base/dirops.h"
#include "base/replacefile.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/cfgcheck.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "upload/archcmd.h"
#include "upload/archtype.h"
#include "upload/virusscan.h"

#include <map>
#include <string>
#include <vector>

namespace {
int problems = 0;

void problem(const std::string &line) {
  ++problems;
  problemline("checkcfg: " + line);
}

// The EICAR test file, kept reversed so that this program itself is never
// taken for it.
std::string eicar() {
  std::string r = "*H+H$!ELIF-TSET-SURIVITNA-DRADNATS-RACIE$}7)CC7)^P(45XZP\\4[PA@%P!O5X";
  return std::string(r.rbegin(), r.rend());
}

void checkdir(const std::string &what, const std::string &dir) {
  if (dir.empty() || dir == "-") return problem(what + " is not set.");
  if (dir[0] != platform::pathsep) return problem(what + "=" + dir + ": not an absolute path.");
  if (!platform::stat_path(dir).isdir) return problem(what + "=" + dir + ": no such directory (buildcfg makes it).");
  if (!platform::dir_writable(dir)) problem(what + "=" + dir + ": this user cannot write into it.");
}

void checkreadable(const std::string &what, const std::string &path) {
  if (!platform::can_read(path)) problem(what + ": " + path + ": missing or not readable.");
}

// The program a command line starts: its first word. A line whose first
// word is shell syntax (an assignment, a substitution) names no program
// there; the command processor runs it, and trying the line on an archive
// made on the spot finds a program it lacks.
void checkprogram(const std::string &what, const std::string &line, const std::string &cwd = "") {
  std::string word = nthword(line, 1);
  if (word.empty() || word == "-") return;
  if (word.find_first_of("=$;|&<>(){}'\"`") != std::string::npos) return;
  if (platform::find_program(word, cwd).empty()) problem(what + ": " + word + ": no such program, or not executable.");
}

void checkdirs() {
  const settingsrec &s = settings;
  for (const boarddir &d : boarddirectories(s))
    if (d.role != boarddirrole::optionaluploads || !d.path.empty()) checkdir(d.what, d.path);
  for (int n = 1; n <= s.nodes && n <= 250; ++n)
    if (!platform::stat_path(workdir(n)).isdir) {
      problem("tmpdir: " + workdir(n) + ": the work directory of node " + inttostr(n) + " is missing (buildcfg makes it).");
      break;
    }
}

void checkfiles() {
  const settingsrec &s = settings;
  if (!s.addfile.empty() && s.addfile[0] != '-') checkreadable("addfile", s.addfile);
  if (!s.bbsdir.empty()) checkreadable("bbsdir", joinpath(s.bbsdir, "filedirg.000"));
}

void checkprograms() {
  const settingsrec &s = settings;
  if (s.comspec.empty()) problem("comspec is not set: no archiver or letter command can run.");
  else checkprogram("comspec", s.comspec);
  if (platform::find_program(s.vprg, "").empty()) problem("vprg: " + s.vprg + ": no such program, or not executable.");
  if (!s.found_cmdline.empty()) checkprogram("found-cmdline", joinpath(s.bbsdir, s.found_cmdline));
  for (int i = 1; i <= s.narch; ++i) {
    const archdef &a = archdefn(i);
    std::string what = "archiver " + inttostr(i) + " (" + a.ext + ")";
    for (const std::string *line : {&a.unpack, &a.pack, &a.addfile, &a.addcomment, &a.test})
      checkprogram(what, *line);
  }
}

// A directory of its own under /tmp, named after this process.
std::string makescratch() {
  std::string name;
  platform::create_temp_beside("/tmp/checkcfg", "kelvra-checkcfg-", name).close();
  platform::remove_file(name);
  mkdir(name);
  return name;
}

bool scanfinds(const workplace &w, int expect, const std::string &what) {
  int rc = virusscan(w).rc;
  if (rc == expect) return true;
  std::string got = rc == 127 ? "the scanner could not be started" : "the scanner ended with code " + inttostr(rc);
  problem("scanner: " + what + ": " + got + ", not " + inttostr(expect) + ".");
  return false;
}

// The scanner over the node's work directory, as an upload's check runs
// it: EICAR alone and in a ZIP found, a clean file passed.
void checkscanner(const workplace &w, const std::string &scratch) {
  std::string dir = workdir(w);
  std::string sample = joinpath(scratch, "eicar.com");
  replacefile(sample, eicar());
  removetree(dir);
  mkdir(dir);
  replacefile(joinpath(dir, "clean.txt"), "A clean file.\r\n");
  bool cleanpassed = scanfinds(w, 0, "a clean file");
  removetree(dir);
  mkdir(dir);
  replacefile(joinpath(dir, "eicar.com"), eicar());
  scanfinds(w, settings.verrorlevel, "the EICAR test file");
  removetree(dir);
  mkdir(dir);
  platform::runoptions quiet;
  quiet.nulloutput = true;
  if (platform::run_program({"zip", "-q", "-j", joinpath(dir, "eicar.zip"), sample}, quiet) != 0)
    problem("scanner: no zip program to make the EICAR ZIP with (package zip).");
  else scanfinds(w, settings.verrorlevel, "the EICAR test file in a ZIP");
  if (!cleanpassed) {
    std::string prog = namepart(settings.vprg);
    if (prog == "clamscan" || prog == "clamdscan")
      platform::outln("checkcfg: ClamAV exits 2 when it has no signature database (a new install has none: freshclam, or "
                      "the clamav-freshclam service, fetches it)" +
                      std::string(prog == "clamdscan" ? " or when clamd does not answer (start clamav-daemon)." : "."));
  }
  removetree(dir);
}

// How a Debian tool makes an archive of the format, holding name from dir.
std::vector<std::string> maker(const std::string &ext, const std::string &archive, const std::string &name) {
  static const std::map<std::string, std::vector<std::string>> tools = {
      {"zip", {"zip", "-q"}}, {"7z", {"7z", "a", "-bso0", "-bsp0"}}, {"arj", {"arj", "a", "-y"}},
      {"lzh", {"jlha", "cq"}}, {"lha", {"jlha", "cq"}},
  };
  auto t = tools.find(lowercase(ext));
  if (t == tools.end()) return {};
  std::vector<std::string> argv = t->second;
  argv.push_back(archive);
  argv.push_back(name);
  return argv;
}

bool unpacked(const workplace &w, const std::string &archive, int i, const std::string &name, const std::string &what) {
  std::string why = unpackupload(archive, i, w);
  if (!why.empty()) {
    problem(what + ": " + why);
    return false;
  }
  if (!fileexists(joinpath(workdir(w), name))) {
    problem(what + ": the unpack line did not write " + name + ".");
    return false;
  }
  return true;
}

// Each definition's test, unpack and add lines on a small archive of its
// format made on the spot.
void checkarchiver(const workplace &w, const std::string &scratch, int i) {
  const archdef &a = archdefn(i);
  std::string what = "archiver " + inttostr(i) + " (" + a.ext + ")";
  if (a.ext == "executable") return;
  std::string src = joinpath(scratch, "src" + inttostr(i));
  mkdir(src);
  replacefile(joinpath(src, "readme.txt"), "A small file.\r\n");
  std::string archive = joinpath(scratch, "test" + inttostr(i) + "." + lowercase(a.ext));
  std::vector<std::string> argv = maker(a.ext, archive, "readme.txt");
  if (argv.empty()) {
    platform::outln("checkcfg: " + what + ": no Debian tool makes this format; its lines are not tried.");
    return;
  }
  platform::runoptions in;
  in.cwd = src;
  in.nulloutput = true;
  if (platform::run_program(argv, in) != 0 || !fileexists(archive)) {
    platform::outln("checkcfg: " + what + ": " + argv[0] + " could not make a test archive; its lines are not tried.");
    return;
  }
  int found = archtype(archive);
  if (found != i) {
    problem(what + ": an archive made by " + argv[0] + " is taken as " +
            (found > settings.narch ? std::string("no known format") : "archiver " + inttostr(found)) + ".");
    return;
  }
  if (a.test != "-" && !a.test.empty()) {
    int rc = archivetest(archive, i, w);
    if (rc != 0) problem(what + ": the test line ended with code " + inttostr(rc) + " on a sound archive.");
  }
  if (a.unpack == "-" || a.unpack.empty()) return problem(what + ": no unpack line: its uploads cannot be scanned.");
  if (!unpacked(w, archive, i, "readme.txt", what)) return;
  if (a.addfile != "-" && !a.addfile.empty()) {
    std::string added = joinpath(scratch, "added.txt");
    replacefile(added, "Added.\r\n");
    addboth(archive, &added, nullptr, i, w);
    if (!unpacked(w, archive, i, "added.txt", what + " after its add-file line")) return;
  }
  if (a.addcomment != "-" && !a.addcomment.empty()) {
    std::string comment = joinpath(scratch, "comment.txt");
    replacefile(comment, "Checked by checkcfg.\r\n");
    addboth(archive, nullptr, &comment, i, w);
    if (a.test != "-" && !a.test.empty() && archivetest(archive, i, w) != 0)
      problem(what + ": the archive fails its test line after the add-comment line.");
    else unpacked(w, archive, i, "readme.txt", what + " after its add-comment line");
  }
}
} // namespace

void mode_checkcfg() {
  std::string path = configpath();
  checkdirs();
  checkfiles();
  checkprograms();
  // The trials run on node 0 of a work directory that is no board's. What
  // the programs say there is theirs, not the check's: shown with --verbose.
  std::string scratch = makescratch();
  workplace trial{scratch, 0, runstate.verbose};
  checkscanner(trial, scratch);
  for (int i = 1; i <= settings.narch; ++i) checkarchiver(trial, scratch, i);
  removetree(scratch);

  int found = problems + cfg_errorcount();
  int warned = cfg_warningcount();
  if (found == 0 && warned == 0) platform::outln("checkcfg: " + path + ": no problems found.");
  else
    platform::outln("checkcfg: " + path + ": " + inttostr(found) + " error(s), " + inttostr(warned) + " warning(s).");
  quit(found + warned == 0 ? 0 : exit_configerror);
}
