#include "upload/virusscan.h"
#include "base/callertext.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "base/dirops.h"
#include <algorithm>
#include "platform/console.h"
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

bool onlylimits(const scanresult &r) {
  if (r.found.empty()) return false;
  for (const std::string &line : r.found)
    if (line.find(": Heuristics.Limits.Exceeded") == std::string::npos) return false;
  return true;
}
