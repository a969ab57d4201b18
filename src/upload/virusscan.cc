#include "upload/virusscan.h"
#include "base/callertext.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "base/dirops.h"
#include <algorithm>
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "upload/fileops.h"

namespace {
bool blankchar(char c) { return c == ' ' || c == '\t'; }

// The arguments as the debug line shows them: one with a blank, or an
// empty one, in double quotes, so the split can be seen.
std::string showargs(const std::vector<std::string> &argv) {
  std::string s;
  for (auto &a : argv) {
    bool quote = a.empty() || a.find_first_of(" \t") != std::string::npos;
    s += " " + (quote ? "\"" + a + "\"" : a);
  }
  return s;
}
} // namespace

std::vector<std::string> splitargs(const std::string &cmdline) {
  std::vector<std::string> args;
  std::string arg;
  bool inword = false, quoted = false;
  for (char c : cmdline) {
    if (c == '"') {
      quoted = !quoted;
      inword = true;
    } else if (blankchar(c) && !quoted) {
      if (inword) args.push_back(arg);
      arg.clear();
      inword = false;
    } else {
      arg += c;
      inword = true;
    }
  }
  if (inword) args.push_back(arg);
  return args;
}

namespace {
// A line of the scanner's: a finding gets the work directory taken off
// its path and the upload's stand-in named as the upload.
std::string asreported(const std::string &line, const std::string &dir, const std::string &standin,
                       const std::string &name) {
  std::string root = dir + "/", out = line;
  if (out.starts_with(root)) out = out.substr(root.size());
  if (!standin.empty() && out.starts_with(standin + ":")) out = name + out.substr(standin.size());
  return out;
}

bool finding(const std::string &line) { return line.ends_with(" FOUND"); }

// ClamAV's default recursion limit of 15 (clamscan's --max-dir-recursion,
// clamd's MaxDirectoryRecursion) reaches files 14 directories below the
// directory it is given, and skips deeper ones without a word.
constexpr int defaultreach = 14;

// The count of clamscan's summary line, or -1 for another line.
int64_t scannedcount(const std::string &line) {
  const std::string head = "Scanned files: ";
  if (!line.starts_with(head) || line.size() == head.size() || line.size() > head.size() + 18) return -1;
  int64_t n = 0;
  for (size_t k = head.size(); k < line.size(); ++k) {
    if (line[k] < '0' || line[k] > '9') return -1;
    n = n * 10 + (line[k] - '0');
  }
  return n;
}

scanresult runscanner(const workplace &w, const std::string &standin, const std::string &name) {
  dbg("** dbg: executing virus scanner node#" + inttostr(w.node));
  std::string dir = workdir(w);

  // Never cut: a cut would name another directory, or none.
  std::string cmdline = replacestr("%f", settings.vcmdline, dir, std::string::npos);
  std::vector<std::string> argv = splitargs(cmdline);
  argv.insert(argv.begin(), settings.vprg);
  dbg("executing scan:" + showargs(argv));
  platform::runoptions opt;
  opt.timelimit_s = settings.runlimit;
  std::string text;
  opt.output = &text;
  scanresult r;
  platform::filecount given = platform::count_files(dir, defaultreach);
  r.given = given.files;
  r.deeper = given.deeper;
  r.counted = given.whole;
  r.rc = platform::run_program(argv, opt);
  // Shown as the scanner wrote it, but for the findings, which name files
  // as they lie in the upload.
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (finding(line)) {
      line = asreported(line, dir, standin, name);
      r.found.push_back(line);
    } else if (int64_t n = scannedcount(line); n >= 0) {
      r.scanned = n;
    } else if (line.starts_with(dir + "/") && line.ends_with(" ERROR")) {
      r.fileerror = true;
    }
    if (w.showoutput) screenln(line);
  }
  dbg("errorlevel:" + inttostr(r.rc));
  r.nodatabase = text.find("No supported database files found") != std::string::npos;
  return r;
}

// A name in dir that nothing unpacked there has.
std::string freeentry(const std::string &dir) {
  for (int n = 0;; ++n) {
    std::string entry = "kelvra-upload" + (n ? inttostr(n) : std::string());
    if (!platform::lstat_path(joinpath(dir, entry)).exists) return entry;
  }
}
} // namespace

scanresult virusscan(int32_t node) { return virusscan(workplace{settings.tmpdir, node}); }
scanresult virusscan(const workplace &w) { return runscanner(w, "", ""); }

scanresult scanupload(int32_t node, const std::string &upload, const std::string &name) {
  workplace w{settings.tmpdir, node};
  std::string dir = workdir(w);
  mkdir(dir);
  std::string standin = freeentry(dir), placed = joinpath(dir, standin);
  if (platform::link_error(upload, placed) != 0) workcopy(upload, placed);
  scanresult r = runscanner(w, standin, name);
  forcedelete(placed);
  return r;
}

std::string unscanned(const scanresult &r) {
  if (!r.counted) return "Kelvra could not count the files unpacked from it, so it cannot tell that the virus scanner read them all.";
  if (r.scanned >= 0 && r.scanned < r.given)
    return "The virus scanner did not scan " + inttostr(r.given - r.scanned) + " of the " + inttostr(r.given) +
           " files it was given (its report counts " + inttostr(r.scanned) + ").";
  if (r.scanned < 0 && r.deeper > 0)
    return "The virus scanner reports no count of the files it scanned, and " + inttostr(r.deeper) + " of the " +
           inttostr(r.given) + " files lie more than " + inttostr(defaultreach) +
           " directories deep, where a scanner stops by default: they may not have been scanned.";
  return {};
}

bool onlylimits(const scanresult &r) {
  if (r.found.empty()) return false;
  for (const std::string &line : r.found)
    if (line.find(": Heuristics.Limits.Exceeded") == std::string::npos) return false;
  return true;
}
