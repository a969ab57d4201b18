#include "upload/virusscan.h"
#include "base/callertext.h"
#include "base/dirops.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "records/filehash.h"
#include "upload/fileops.h"

#include <algorithm>
#include <unordered_map>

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

scanresult runscanner(const workplace &w, const std::string &standin, const std::string &name,
                      const std::function<void()> &meanwhile = {}) {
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
  opt.meanwhile = meanwhile;
  scanresult r;
  platform::filecount given = platform::count_files(dir, defaultreach);
  r.given = given.files;
  r.deeper = given.deeper;
  r.counted = given.whole;
  r.rc = platform::run_program(argv, opt);
  // Shown as the scanner wrote it, but for the findings, which name files
  // as they lie in the upload; in one write.
  std::string shown;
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
    if (w.showoutput) shown += screentext(line) + "\n";
  }
  if (!shown.empty()) platform::out(shown);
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

scanresult scanupload(int32_t node, const std::string &upload, const std::string &name,
                      const std::function<void()> &meanwhile) {
  workplace w{settings.tmpdir, node};
  std::string dir = workdir(w);
  mkdir(dir);
  std::string standin = freeentry(dir), placed = joinpath(dir, standin);
  if (platform::link_error(upload, placed) != 0) workcopy(upload, placed);
  scanresult r = runscanner(w, standin, name, meanwhile);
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

bool onlylimits(const std::vector<std::string> &found) {
  if (found.empty()) return false;
  // The signature follows the last ": ": a name in the archive may hold
  // that text too, and so hide a real finding.
  for (const std::string &line : found) {
    size_t colon = line.rfind(": ");
    std::string signature = colon == std::string::npos ? line : line.substr(colon + 2);
    if (!signature.starts_with("Heuristics.Limits.Exceeded")) return false;
  }
  return true;
}

bool onlylimits(const scanresult &r) { return onlylimits(r.found); }

clamkind scannerkind() {
  std::string name = namepart(settings.vprg);
  if (name == "clamscan") return clamkind::clamscan;
  if (name == "clamdscan") return clamkind::clamdscan;
  return clamkind::none;
}

namespace {
// The value of an option given as "--name=V", "--name V", or for a short
// one "-dV", "-d V"; every one given.
std::vector<std::string> optionvalues(const std::vector<std::string> &args, const std::string &longname,
                                      const std::string &shortname) {
  std::vector<std::string> values;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    bool bare = a == longname || (!shortname.empty() && a == shortname);
    if (a.starts_with(longname + "=")) values.push_back(a.substr(longname.size() + 1));
    else if (bare && i + 1 < args.size()) values.push_back(args[++i]);
    else if (!shortname.empty() && !bare && a.starts_with(shortname) && !a.starts_with("--"))
      values.push_back(a.substr(shortname.size()));
  }
  return values;
}

// Size and time of a database file, or of each file of a database
// directory.
std::string fingerprint(const std::string &path) {
  platform::fileinfo st = platform::stat_path(path);
  if (!st.exists) return path + ":missing";
  if (!st.isdir) return path + ":" + inttostr(st.size) + ":" + inttostr(st.mtime_ns);
  std::vector<std::string> names = platform::list_names(path);
  std::sort(names.begin(), names.end());
  std::string text = path;
  for (const std::string &n : names) {
    platform::fileinfo f = platform::stat_path(joinpath(path, n));
    text += "|" + n + ":" + inttostr(f.size) + ":" + inttostr(f.mtime_ns);
  }
  return text;
}

// clamd's DatabaseDirectory in the configuration clamdscan is given.
std::string clamddatabases(const std::vector<std::string> &args) {
  std::vector<std::string> conf = optionvalues(args, "--config-file", "");
  std::string file = conf.empty() ? std::string("/etc/clamav/clamd.conf") : conf.back();
  std::string dir = "/var/lib/clamav";
  std::string text = platform::try_read_whole(file);
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string key = "DatabaseDirectory";
    if (line.starts_with(key) && line.size() > key.size() && blankchar(line[key.size()])) {
      std::string v = line.substr(key.size());
      while (!v.empty() && (blankchar(v.front()) || v.front() == '"')) v.erase(0, 1);
      while (!v.empty() && (blankchar(v.back()) || v.back() == '"' || v.back() == '\r')) v.pop_back();
      dir = v;
    }
  }
  return dir;
}

std::vector<std::string> scannerargs() {
  std::vector<std::string> args;
  for (const std::string &a : splitargs(settings.vcmdline))
    if (a.find("%f") == std::string::npos) args.push_back(a);
  return args;
}
} // namespace

std::string signatureversion(std::string &why) {
  std::vector<std::string> args = scannerargs();
  std::vector<std::string> argv = {settings.vprg, "--version"};
  for (const std::string &c : optionvalues(args, "--config-file", "")) argv.push_back("--config-file=" + c);
  platform::runoptions opt;
  opt.timelimit_s = settings.runlimit;
  std::string text;
  opt.output = &text;
  int rc = platform::run_program(argv, opt);
  std::string line = text.substr(0, text.find('\n'));
  if (rc != 0 || !line.starts_with("ClamAV ")) {
    why = settings.vprg + " --version did not tell its version (status " + inttostr(rc) + ")";
    return {};
  }
  std::string dbs;
  if (scannerkind() == clamkind::clamscan)
    for (const std::string &d : optionvalues(args, "--database", "-d")) dbs += fingerprint(d) + "\n";
  if (scannerkind() == clamkind::clamdscan && line.find('/') == std::string::npos)
    dbs += fingerprint(clamddatabases(args));
  if (dbs.empty()) return line;
  // Kept with every file of the index: the databases' list stands there as
  // its SHA-256, and whole where libcrypto cannot be had.
  std::string digest = hashtext(dbs);
  return line + " databases " + (digest.empty() ? dbs : hexdigest(digest));
}

namespace {
// clamdscan reads a file list one file at a time per connection, which
// keeps few of clamd's threads busy; several lists at once keep it as busy
// as its own walk of a directory does.
constexpr size_t clamdlists = 4;
constexpr size_t filesperlist = 250;

struct listpart {
  std::vector<std::string> paths;
  std::string listfile, output;
  int rc = 127;
};

void runpart(listpart &part, std::vector<std::string> argv, int timelimit_s) {
  std::string list;
  for (const std::string &p : part.paths) list += p + "\n";
  platform::remove_file(part.listfile);
  if (!platform::append_once(part.listfile, list)) return;
  argv.push_back("--file-list=" + part.listfile);
  platform::runoptions opt;
  opt.timelimit_s = timelimit_s;
  opt.output = &part.output;
  part.rc = platform::run_program(argv, opt);
  platform::remove_file(part.listfile);
}

bool judgedrc(int rc) { return rc == 0 || rc == 1; }
} // namespace

listscan scanlisted(const std::vector<std::string> &paths, const std::string &listfile, int timelimit_s) {
  listscan r;
  r.clean.assign(paths.size(), 0);
  r.found.assign(paths.size(), {});
  std::vector<std::string> argv = {settings.vprg};
  bool multi = false;
  for (const std::string &a : scannerargs()) {
    // Options that leave out a clean file's line, without which nothing
    // would count as clean.
    if (a == "-i" || a == "--infected" || a == "--quiet" || a == "-o" || a == "--suppress-ok-results") continue;
    if (a == "-m" || a == "--multiscan") multi = true;
    argv.push_back(a);
  }
  size_t nparts = 1;
  if (scannerkind() == clamkind::clamdscan) {
    if (!multi) argv.push_back("--multiscan");
    nparts = std::clamp<size_t>(paths.size() / filesperlist, 1, clamdlists);
  }
  dbg("executing scan:" + showargs(argv) + " --file-list=" + listfile + " (" +
      inttostr(static_cast<long long>(paths.size())) + " files, " + inttostr(static_cast<long long>(nparts)) +
      (nparts == 1 ? " list)" : " lists at once)"));
  std::vector<listpart> parts(nparts);
  for (size_t i = 0; i < paths.size(); ++i) parts[i * nparts / paths.size()].paths.push_back(paths[i]);
  for (size_t k = 0; k < nparts; ++k) parts[k].listfile = listfile + (k ? inttostr(static_cast<long long>(k)) : "");
  if (nparts == 1) {
    runpart(parts[0], argv, timelimit_s);
  } else {
    std::vector<platform::worker> workers(nparts);
    for (size_t k = 0; k < nparts; ++k)
      platform::startworker(workers[k], [&, k](platform::stopsignal &) { runpart(parts[k], argv, timelimit_s); });
    for (platform::worker &w : workers) platform::joinworker(w);
  }
  r.rc = 0;
  for (const listpart &part : parts) {
    if (!judgedrc(part.rc) && judgedrc(r.rc)) r.rc = part.rc;
    else if (judgedrc(r.rc)) r.rc = std::max(r.rc, part.rc);
    r.output += part.output;
  }
  r.judged = judgedrc(r.rc);
  r.ran = r.judged || r.rc == 2;
  // Every path is the scan directory's and a number: a line names one
  // only at its start.
  std::unordered_map<std::string, size_t> at;
  for (size_t i = 0; i < paths.size(); ++i) at.emplace(paths[i], i);
  std::string prefix = paths.empty() ? std::string() : dirpart(paths[0]);
  for (size_t pos = 0; pos < r.output.size();) {
    size_t end = std::min(r.output.find('\n', pos), r.output.size());
    std::string line = r.output.substr(pos, end - pos);
    pos = end + 1;
    if (!line.starts_with(prefix)) continue;
    size_t colon = line.find(": ", prefix.size());
    if (colon == std::string::npos) continue;
    auto k = at.find(line.substr(0, colon));
    if (k == at.end()) continue;
    std::string said = line.substr(colon + 2);
    if (finding(line)) r.found[k->second].push_back(said);
    else if (said == "OK" && r.ran) r.clean[k->second] = 1;
  }
  return r;
}
