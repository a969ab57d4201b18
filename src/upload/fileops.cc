#include "upload/fileops.h"
#include "base/dirlock.h"
#include "base/dirops.h"
#include "base/replacefile.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "platform/dirs.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "records/descfile.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace {

constexpr size_t maxname = 255; // bytes in one name of a directory
constexpr int64_t descroom = 64 * 1024;

// The upload this run last put on the device, as it stood then: its bytes
// (flushed), or its bytes and its name (moved). While it stands so, no
// second flush is needed: a write, a rename or a link would change it.
std::mutex ondevicelock;
platform::fileinfo &ondevice() {
  static platform::fileinfo stood;
  return stood;
}

void noteondevice(const platform::fileinfo &stood) {
  std::lock_guard<std::mutex> hold(ondevicelock);
  ondevice() = stood;
}

// The directory's names as they are now, on the device: a file put there
// is found there after a power cut.
void keepentries(const std::string &dir) {
  if (!platform::sync_dir(dir.empty() ? std::string(".") : dir)) platform::fail_code(101);
}

// The bytes of src into dst. They go into a new file beside dst first, so
// dst is replaced only by a complete copy and an old dst survives a
// failure; a failure removes the new file and ends in the crash handler.
// With replace false the copy goes only where no file is: false when one
// is, and then nothing has changed. A working copy need not reach the
// device before it is used, nor even before its rename (durable false,
// with replace only); a durable one is there with its name in its
// directory before this returns.
// beforeplaced runs once the bytes are all there, before they take the name.
bool copybytes(const std::string &src, const std::string &dst, bool replace = true, bool durable = true,
               const std::function<void()> &beforeplaced = {}) {
  platform::filehandle in = platform::open_read(src);
  replacement out(dst);
  // A full disk or a size limit: the destination would be short.
  platform::copyfault fault = out.copyfrom(in);
  if (fault == platform::copyfault::read) out.fail(100);
  if (fault == platform::copyfault::write) out.fail(101);
  if (beforeplaced) beforeplaced();
  bool placed = true;
  if (replace && durable) out.commit(true);
  else if (replace) out.commitworking(); // a working copy (workcopy)
  else placed = out.commitnew(durable);
  in.close();
  if (placed && durable) keepentries(dirpart(dst));
  return placed;
}

// Whether the line's removal from src's descript.ion is worth a thread
// beside the move into dir: a file of some size, in another directory.
bool worthahead(const std::string &src, const std::string &dir) {
  constexpr int64_t aheadsize = 64 * 1024;
  std::string from = dirpart(src);
  platform::fileinfo ion = platform::stat_path(from + descfilename);
  if (!ion.isreg || ion.size < aheadsize) return false;
  platform::fileinfo a = platform::stat_path(from.empty() ? "." : from), b = platform::stat_path(dir.empty() ? "." : dir);
  return !(a.dev == b.dev && a.ino == b.ino);
}

// The names in dir, in lower case.
std::set<std::string> takennames(const std::string &dir) {
  std::set<std::string> names;
  for (const std::string &n : platform::list_names(dir.empty() ? "." : dir)) names.insert(lowercase(n));
  return names;
}

} // namespace

void copy(const std::string &src, const std::string &dst) {
  dbg("** copy: " + src + " ->" + dst);
  if (platform::same_file(src, dst)) return;
  descrec d = getdesc(src);
  copybytes(src, dst);
  // After the bytes, so a description never names a copy that failed.
  appenddesc(dst, d);
}

void copy2(const std::string &src, const std::string &dst) {
  dbg("** copy2 (rename): " + src + " ->" + dst);
  if (platform::same_file(src, dst)) return;
  copybytes(src, dst);
}

void workcopy(const std::string &src, const std::string &dst) {
  if (platform::same_file(src, dst)) return;
  copybytes(src, dst, true, false);
}

platform::fileinfo keepupload(const std::string &path) {
  platform::fileinfo now = platform::lstat_path(path);
  if (now.isreg) {
    std::lock_guard<std::mutex> hold(ondevicelock);
    if (platform::stands_as(ondevice(), now)) return now;
  }
  // Noted as it stood before the flush: a write meanwhile makes the next
  // look flush again.
  if (!platform::sync_file(path)) platform::fail_code(101);
  if (now.isreg) noteondevice(now);
  return now;
}

std::string move(const std::string &src, const std::string &dst) {
  dbg("** move: " + src + " ->" + dst);
  if (platform::same_file(src, dst)) return dst;
  std::string dir = dirpart(dst), name = namepart(dst);
  descrec d = getdesc(src);
  // Its line's removal from a large descript.ion is worked out beside the
  // move, and put in place after it.
  std::optional<descahead> ahead;
  if (worthahead(src, dir)) ahead.emplace(src, [name = d.name](const descrec &) { return descrec{name, {}}; });
  // The upload's bytes on the device before it is anywhere else: the board
  // wrote them a moment ago, and a power cut would leave the file empty in
  // its new place.
  platform::fileinfo flushed = keepupload(src);
  std::string landed;
  {
    // Choosing a free name and filing the description take turns with the
    // other runs that move files into the directory.
    dirlock lock(dir);
    std::set<std::string> taken = takennames(dir);
    // The line goes in just before the file: a file is never in the area
    // without it, and a failure before leaves the area as it was.
    for (int n = 0; landed.empty(); ++n) {
      std::string candidate = n == 0 ? name : freename(name, n);
      if (taken.count(lowercase(candidate))) continue;
      descrec before, there = d;
      there.name = candidate;
      bool lined = false;
      auto line = [&] {
        descrec was = appenddesc(dir + candidate, there);
        if (!lined) before = was;
        lined = true;
      };
      if (placenew(src, dir + candidate, line)) {
        landed = dir + candidate;
        // Its bytes flushed above, its name by placenew: on the device as
        // it stands, if the rename changed no more than its change time.
        platform::fileinfo there = platform::lstat_path(landed);
        flushed.ctime_ns = there.ctime_ns;
        if (platform::stands_as(flushed, there)) noteondevice(there);
      } else {
        if (lined) appenddesc(dir + candidate, before); // a file came there meanwhile
        taken.insert(lowercase(candidate));
      }
    }
  }
  // The line goes with the file: left behind, it would be the
  // description of the next upload of that name.
  if (ahead) {
    ahead->finish();
  } else {
    d.text.clear();
    appenddesc(src, d);
  }
  return landed;
}

std::string cannotmoveinto(const std::string &src, const std::string &dir) {
  platform::fileinfo d = platform::stat_path(dir);
  if (!d.exists) return "it does not exist.";
  if (!d.isdir) return "it is not a directory.";
  if (!platform::dir_writable(dir)) return "it cannot be written by this user (read-only, or its mode).";
  // Room for a line of descript.ion, and for the bytes where they cannot
  // be linked in place.
  platform::fileinfo s = platform::stat_path(src);
  int64_t need = descroom + (s.dev == d.dev ? 0 : s.size);
  int64_t room = platform::free_bytes(dir);
  if (room >= 0 && room < need) return "its disk is full.";
  return {};
}

std::string freename(const std::string &name, int n) {
  std::string stem = stripext(name), ext = name.substr(stem.size()), number = inttostr(n);
  if (stem.size() <= 8 && stem.size() + number.size() > 8) stem.resize(8 - std::min<size_t>(8, number.size()));
  size_t room = maxname > ext.size() + number.size() ? maxname - ext.size() - number.size() : 0;
  if (stem.size() > room) stem.resize(room);
  return stem + number + ext;
}

bool nametaken(const std::string &dir, const std::string &name) { return takennames(dir).count(lowercase(name)) > 0; }

namespace {
// The second half of a replacement: src, on the device, takes dst's place.
void putinplace(const std::string &dst, const std::string &src, bool flushed) {
  if (!flushed) platform::fail_code(101);
  int err = platform::rename_error(src, dst);
  if (err == 0) return;
  if (!platform::crossdevice(err)) platform::fail_errno(err, true, dst.c_str());
  copybytes(src, dst);
  forcedelete(src);
}
} // namespace

void replacewith(const std::string &dst, const std::string &src) {
  if (platform::lstat_path(dst).isreg) platform::copy_permissions(dst, src);
  // On the device before it takes the place of the file it replaces.
  putinplace(dst, src, platform::sync_file(src));
}

replacing::replacing(const std::string &dst, const std::string &src) : dst_(dst), src_(src) {
  if (platform::lstat_path(dst).isreg) platform::copy_permissions(dst, src);
  t_ = platform::start_thread([this] { flushed_ = platform::sync_file(src_); });
}

replacing::~replacing() {
  if (t_.joinable()) t_.join();
}

void replacing::finish() {
  t_.join();
  putinplace(dst_, src_, flushed_);
}

bool placenew(const std::string &src, const std::string &dst, const std::function<void()> &beforeplaced) {
  // Within a file system one rename: the file is in one place or the
  // other, whenever the run ends. Elsewhere a copy, then the source goes.
  // The destination's directory is on the device before the verdict says
  // the file is there; across file systems before the source goes, and the
  // source's directory then too, so a power cut finds the file in both
  // places only while the run is between those two flushes.
  bool isreg = platform::lstat_path(src).isreg;
  std::string dir = dirpart(dst);
  bool crossing = !isreg || platform::stat_path(src).dev != platform::stat_path(dir + ".").dev;
  if (!crossing) {
    if (beforeplaced) beforeplaced();
    int err = platform::rename_new_error(src, dst);
    // A file system without that rename: a second name first, on the
    // device before the first goes, so the file is never absent from both.
    bool linked = platform::unsupported(err);
    if (linked) err = platform::link_error(src, dst);
    if (platform::exists_error(err)) return false;
    if (err == 0) {
      keepentries(dir);
      if (linked) forcedelete(src);
      return true;
    }
  }
  if (!copybytes(src, dst, false, true, beforeplaced)) return false;
  forcedelete(src);
  keepentries(dirpart(src));
  return true;
}
