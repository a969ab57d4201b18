#include "upload/rescan.h"
#include "base/callertext.h"
#include "base/dirops.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "records/descfile.h"
#include "records/fileindex.h"
#include "records/notices.h"
#include "upload/fileops.h"
#include "upload/verdictlog.h"
#include "upload/virusscan.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
// Files per scanner run: clamscan loads its signatures once for them all.
constexpr size_t batchfiles = 10000;
// Copies (of files on another file system than tmpdir) per run.
constexpr int64_t batchcopybytes = int64_t(1) << 30;
// An upload in the upload directory that no check has filed yet, whose
// inode changed this recently, waits for its own check, which scans it
// with the signatures of then.
constexpr int64_t ownchecksecs = 3600;
// Other files of an uploader a letter lists.
constexpr size_t maxothers = 20;

// A file of a scanner run: where it lies for the scanner, and the file of
// the board it stands for (by device and inode, as it was when placed).
struct placed {
  size_t file = 0; // index into the listed files
  std::string at;
  uint64_t dev = 0, ino = 0;
};

// What the verdict log tells of a file: who uploaded it, and when.
struct upload {
  std::string user, when;
};
struct logbook {
  std::map<std::string, upload> byfile;                    // real path -> its passing
  std::map<std::string, std::set<std::string>> byuploader; // user -> real paths passed
};

std::string realfile(const std::string &path, std::map<std::string, std::string> &dirs) {
  std::string dir = dirpart(path).empty() ? std::string(".") : dirpart(path);
  auto k = dirs.find(dir);
  if (k == dirs.end()) k = dirs.emplace(dir, platform::real_path(dir)).first;
  return k->second.empty() ? path : joinpath(k->second, namepart(path));
}

logbook readlog() {
  logbook book;
  // No log yet (or one that cannot be read, or rotated away meanwhile)
  // names nobody.
  if (settings.verdictlog.empty()) return book;
  std::string text = platform::try_read_whole(settings.verdictlog);
  std::map<std::string, std::string> dirs;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::vector<std::string> f = logline(text.substr(at, end - at));
    at = end + 1;
    if (f.size() < 9 || f[6] != "passed" || f[7].empty()) continue;
    std::string file = realfile(f[7], dirs);
    book.byfile[file] = {f[2], f[0]};
    book.byuploader[f[2]].insert(file);
  }
  return book;
}

struct finding {
  indexedfile f;
  std::string path;  // where it lay
  std::string where; // where it is now
  std::string notmoved;
  std::vector<std::string> found;
  std::string description;
};

bool samefile(const platform::fileinfo &st, const placed &p, const indexedfile &f) {
  return st.exists && st.isreg && !st.islink && st.dev == p.dev && st.ino == p.ino && st.size == f.size &&
         st.mtime_ns == f.mtime_ns;
}

// Held back as an upload with a virus is: to found-dir with its line, the
// entry dropped, the verdict log's line. The uploader gets no letter.
finding holdback(const indexedfile &f, const std::string &path, const std::vector<std::string> &found,
                 const logbook &book) {
  finding v{f, path, path, "", found, getdesc(path).text};
  v.notmoved = cannotmoveinto(path, settings.found_dir);
  if (v.notmoved.empty()) {
    v.where = move(path, joinpath(settings.found_dir, f.name));
    dropfile(f);
  }
  auto k = book.byfile.find(path);
  logrescan(k == book.byfile.end() ? std::string("unknown uploader") : k->second.user, f.name, f.size, v.where,
            found);
  screenln("rescan: " + foundtext(found) + "; " +
                  (v.notmoved.empty() ? "moved to " + v.where : "it stays: " + v.notmoved));
  return v;
}

std::vector<std::string> letterof(const std::vector<finding> &found, const std::string &sig, const logbook &book) {
  std::vector<std::string> lines = {
      "Hello " + settings.found_user + ",",
      "",
      "    The re-scan with the signatures " + sig + " found " + inttostr(static_cast<long long>(found.size())) +
          (found.size() == 1 ? " file" : " files") + " of the board infected:",
  };
  for (const finding &v : found) {
    auto k = book.byfile.find(v.path);
    std::string user = k == book.byfile.end() ? std::string() : k->second.user;
    std::string when = k == book.byfile.end() ? platform::local_time_of(v.f.firstseen) + " (first seen by the index)"
                                              : k->second.when;
    lines.push_back("");
    lines.push_back("    " + foundtext(v.found));
    lines.push_back("      came onto the board " + when + ", uploaded by " +
                    (user.empty() ? std::string("an unknown uploader (the verdict log names none)") : user));
    if (v.notmoved.empty()) lines.push_back("      moved to " + v.where);
    else lines.push_back("      could not be moved into " + settings.found_dir + ": " + v.notmoved + " It stays at " + v.where);
    if (!v.description.empty()) lines.push_back("      Its description: " + v.description);
    if (user.empty()) continue;
    std::vector<std::string> others;
    auto u = book.byuploader.find(user);
    if (u != book.byuploader.end())
      for (const std::string &p : u->second)
        if (p != v.path && platform::lstat_path(p).isreg) others.push_back(p);
    if (others.empty()) {
      lines.push_back("      " + user + " has no other file on the board that the verdict log names.");
      continue;
    }
    lines.push_back("      " + user + "'s other files still on the board, for a look:");
    for (size_t i = 0; i < others.size() && i < maxothers; ++i) lines.push_back("        " + others[i]);
    if (others.size() > maxothers)
      lines.push_back("        and " + inttostr(static_cast<long long>(others.size() - maxothers)) + " more.");
  }
  lines.push_back("");
  lines.push_back("    The uploaders got no letter: they may not have known.");
  return lines;
}

// The scanner's time for a run: runlimit, and more for many files.
int timelimitfor(size_t files, int64_t bytes) {
  if (settings.runlimit <= 0) return 0;
  return settings.runlimit + static_cast<int>(files / 10) + static_cast<int>((bytes >> 20) / 10);
}

class rescanner {
public:
  rescanner(const std::vector<indexedfile> &files, const std::string &sig, rescanfigures &fig)
      : files_(files), sig_(sig), fig_(fig), dir_(tmpfile("rescan")), updir_(platform::real_path(settings.s_updir)) {
    emptydir(dir_);
  }
  ~rescanner() { removetree(dir_); }

  // Places the next files for one scanner run, from next; false when none
  // is left.
  bool placebatch(size_t &next);
  // Runs the scanner over them and acts on what it said; false when it did
  // not judge.
  bool scanbatch();
  std::vector<finding> found;
  // The verdict log as read for the first finding.
  const logbook &book() const { return book_; }

private:
  const std::vector<indexedfile> &files_;
  const std::string &sig_;
  rescanfigures &fig_;
  std::string dir_, updir_;
  std::vector<placed> batch_;
  logbook book_;
  bool bookread_ = false;
};

bool rescanner::placebatch(size_t &next) {
  cleardir(dir_);
  batch_.clear();
  int64_t copied = 0;
  int64_t now = platform::unix_time();
  for (; next < files_.size() && batch_.size() < batchfiles && copied < batchcopybytes; ++next) {
    const indexedfile &f = files_[next];
    std::string path = joinpath(f.dir, f.name);
    platform::fileinfo st = platform::lstat_path(path);
    if (!st.exists || !st.isreg || st.islink || st.size != f.size || st.mtime_ns != f.mtime_ns) {
      ++fig_.skipped; // gone or changed since the walk, which looks at it next
      continue;
    }
    if (f.dir == updir_ && !f.checked && now - st.ctime_ns / 1000000000 < ownchecksecs) {
      ++fig_.skipped;
      continue;
    }
    placed p{next, joinpath(dir_, inttostr(static_cast<long long>(batch_.size()))), st.dev, st.ino};
    if (platform::link_error(path, p.at) != 0) {
      // Another file system: a copy, which stands for the file only while
      // the file is still the one copied.
      workcopy(path, p.at);
      copied += f.size;
      if (!samefile(platform::lstat_path(path), p, f)) {
        ++fig_.skipped;
        forcedelete(p.at);
        continue;
      }
    }
    batch_.push_back(p);
  }
  return !batch_.empty();
}

bool rescanner::scanbatch() {
  std::vector<std::string> paths;
  int64_t bytes = 0;
  for (const placed &p : batch_) {
    paths.push_back(p.at);
    bytes += files_[p.file].size;
  }
  listscan r = scanlisted(paths, joinpath(dir_, "list"), timelimitfor(paths.size(), bytes));
  std::vector<indexedfile> clean;
  int64_t notlooked = 0;
  for (size_t i = 0; i < batch_.size(); ++i) {
    const placed &p = batch_[i];
    const indexedfile &f = files_[p.file];
    std::string path = joinpath(f.dir, f.name);
    bool still = samefile(platform::lstat_path(path), p, f);
    if (!r.found[i].empty() && !onlylimits(r.found[i]) && still) {
      if (!bookread_) book_ = readlog();
      bookread_ = true;
      std::vector<std::string> said;
      for (const std::string &s : r.found[i]) said.push_back(f.area + "/" + f.name + ": " + s);
      found.push_back(holdback(f, path, said, book_));
      ++fig_.infected;
    } else if (r.clean[i] && still) {
      clean.push_back(f);
      ++fig_.clean;
    } else if (!still) {
      ++fig_.skipped;
    } else {
      ++notlooked;
    }
  }
  fig_.notlooked += notlooked;
  markclean(clean, sig_);
  cleardir(dir_);
  if (!r.judged)
    problemline("rescan: the virus scanner ended with status " + inttostr(r.rc) + ": " +
                inttostr(notlooked) + " files were not looked at; the next re-scan looks at them.");
  else if (notlooked)
    screenln("rescan: the virus scanner did not judge " + inttostr(notlooked) +
                    " files (unreadable, or past its limits); the next re-scan looks at them.");
  return r.judged && notlooked == 0;
}

// One re-scan at a time, across processes: a second waits for the first,
// and then finds what it did.
platform::filehandle rescanlock() {
  platform::filehandle f = platform::try_open_append(tmpfile("lock-rescan"));
  if (f.open()) platform::wait_lock(f);
  return f;
}
} // namespace

bool rescanon() { return settings.rescandays > 0; }

bool rescanboard(rescanwhen when, rescanfigures &fig, const rescanprogress &progress,
                 const std::function<bool()> &stop) {
  fig = {};
  if (!rescanon()) {
    screenln("rescan: rescandays= is 0: the re-scan is off.");
    return false;
  }
  if (scannerkind() == clamkind::none) {
    problemline("rescan: vprg=" + settings.vprg + ": the re-scan works with clamscan or clamdscan only.");
    return false;
  }
  std::string why, sig = signatureversion(why);
  if (sig.empty()) {
    problemline("rescan: " + why + "; nothing is looked at again.");
    return false;
  }
  platform::filehandle lock = rescanlock();
  if (when == rescanwhen::signatureschanged && lastrescan() == sig) {
    screenln("rescan: the signatures are those of the last re-scan (" + sig + "): nothing to look at.");
    return true;
  }
  std::vector<indexedfile> files;
  int64_t since = platform::unix_time() - int64_t(settings.rescandays) * 86400;
  if (!rescanfiles(since, sig, files)) return false;
  fig.listed = static_cast<int64_t>(files.size());
  screenln("rescan: " + inttostr(fig.listed) + " files of the last " + inttostr(settings.rescandays) +
                  " days to look at with " + sig + ".");
  bool judged = true, stopped = false;
  {
    rescanner r(files, sig, fig);
    size_t next = 0;
    while (!(stopped = stop && stop()) && r.placebatch(next)) {
      judged = r.scanbatch() && judged;
      if (progress) progress(fig);
    }
    if (!r.found.empty()) notifyrescan(letterof(r.found, sig, r.book()));
  }
  bool whole = judged && !stopped;
  if (whole) setlastrescan(sig);
  return whole;
}
