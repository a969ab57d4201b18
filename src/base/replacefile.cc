#include "base/replacefile.h"
#include "base/strutil.h"
#include "platform/dirs.h"
#include "platform/failure.h"
#include "platform/process.h"

#include <cstdlib>

namespace {
// A dot name: the board's listings and the file search pass over it.
const char *const tmpprefix = ".kelvra-";
} // namespace

// The new file has no name while it is written: a run killed meanwhile
// leaves nothing, and no sweep ever has to guess by a name, which an
// upload may have too, what is Kelvra's. It is named only for the rename
// that puts it in place. Where the file system cannot make an unnamed
// file it is named from the start.
replacement::replacement(const std::string &path) : path_(path) {
  f_ = platform::create_unnamed_beside(path);
  if (!f_.open()) f_ = platform::create_temp_beside(path, tmpprefix, tmp_);
}

replacement::replacement(const std::string &path, std::nothrow_t) : path_(path) {
  f_ = platform::create_unnamed_beside(path);
  if (!f_.open()) f_ = platform::try_create_temp_beside(path, tmpprefix, tmp_);
  done_ = !f_.open(); // no file of ours to remove
}

replacement::~replacement() {
  if (done_) return;
  f_ = {};
  if (!tmp_.empty()) platform::remove_file(tmp_);
}

namespace {
// Whether the new file beside path must reach the device before it takes
// the old one's name: a power cut could otherwise leave the name with no
// data where the file system does not write a renamed file's data first.
bool flushbeforerename(const std::string &path) { return !platform::rename_keeps_data(dirpart(path) + "."); }
} // namespace

// Flushed (durable: to the device as well), named and closed.
bool replacement::settle(bool durable) {
  if (tmp_.empty()) {
    if (durable && !platform::sync_open(f_)) return false;
    if (platform::name_unnamed(f_, path_, tmpprefix, tmp_) != 0) return false;
    return platform::try_close(f_);
  }
  return durable ? platform::sync_and_close(f_) : platform::try_close(f_);
}

bool replacement::flushes() {
  if (flushes_ < 0) flushes_ = flushbeforerename(path_) ? 1 : 0;
  return flushes_ == 1;
}

// A large new file that its commit will flush goes to the device while it
// is written: the flush before the rename then waits only for its tail.
bool replacement::write(const char *data, size_t n) {
  constexpr int64_t stretch = 8 << 20;
  if (!platform::try_write_all(f_, data, n)) return false;
  written_ += static_cast<int64_t>(n);
  if (written_ - sent_ >= stretch) {
    if (flushes()) platform::start_writeback(f_, sent_, written_ - sent_);
    sent_ = written_;
  }
  return true;
}

platform::copyfault replacement::copyfrom(platform::filehandle &in) { return platform::try_copy_rest(in, f_); }

void replacement::fail(int code) {
  f_ = {};
  if (!tmp_.empty()) platform::remove_file(tmp_);
  done_ = true;
  platform::fail_code(code);
}

void replacement::commit(bool durable) { put((durable || flushes()) && !synced_); }

bool replacement::ready() {
  if (!flushes()) return true;
  synced_ = platform::sync_open(f_);
  return synced_;
}

void replacement::commitworking() { put(false); }

void replacement::put(bool flush) {
  if (!settle(flush)) fail(101);
  if (platform::lstat_path(path_).isreg) platform::copy_permissions(path_, tmp_);
  if (int err = platform::rename_error(tmp_, path_)) {
    platform::remove_file(tmp_);
    done_ = true;
    platform::fail_errno(err, true, path_.c_str());
  }
  done_ = true;
}

void replacement::commitswap() {
  if (!settle(false)) fail(101);
  // Only over a regular file: a directory or link in its place is left to
  // the rename, which refuses or replaces it as always.
  if (platform::lstat_path(path_).isreg) {
    platform::copy_permissions(path_, tmp_);
    if (platform::exchange_files(tmp_, path_)) {
      platform::remove_file(tmp_); // now the old file
      done_ = true;
      return;
    }
  }
  if (int err = platform::rename_error(tmp_, path_)) {
    platform::remove_file(tmp_);
    done_ = true;
    platform::fail_errno(err, true, path_.c_str());
  }
  done_ = true;
}

bool replacement::commitnew(bool durable) {
  // No name beside it: the new file is named path at once, so it is never
  // on the disk under a name of Kelvra's that a sweep might take.
  int err = 0;
  if (tmp_.empty()) {
    if (durable && !platform::sync_open(f_)) fail(101);
    err = platform::link_unnamed(f_, path_);
    if (err == 0 && !platform::try_close(f_)) fail(101);
    if (err != 0) f_ = {};
  } else {
    if (!settle(durable)) fail(101);
    // One step where the file system offers it; else a second name and
    // the first removed.
    err = platform::rename_new_error(tmp_, path_);
    if (platform::unsupported(err)) {
      err = platform::link_error(tmp_, path_);
      platform::remove_file(tmp_);
    } else if (err != 0) {
      platform::remove_file(tmp_);
    }
  }
  done_ = true;
  if (err != 0 && !platform::exists_error(err)) platform::fail_errno(err, true, path_.c_str());
  return err == 0;
}

void replacefile(const std::string &path, const std::string &data, bool durable) {
  replacement r(path);
  if (!r.write(data.data(), data.size())) r.fail(101);
  r.commit(durable);
}

namespace {
// Where the old content goes when a new one is swapped in, kept to take
// the one after: a new file and a removal each time would lock, twice a
// rewrite, the directory all nodes share.
std::string sparefor(const std::string &path) {
  size_t at = path.rfind(platform::pathsep);
  at = at == std::string::npos ? 0 : at + 1;
  return path.substr(0, at) + ".kelvra-spare-" + path.substr(at);
}

// The spare holding data: written over where no one has it open, else
// (missing, or still open for a reader of an older content, who keeps
// that) made anew. False when neither could be done.
bool fillspare(const std::string &spare, const std::string &data) {
  if (platform::rewrite_unopened(spare, data)) return true;
  platform::remove_file(spare);
  platform::filehandle f = platform::create_new(spare);
  if (!f.open()) return false;
  if (platform::try_write_all(f, data.data(), data.size()) && platform::try_close(f)) return true;
  f = {};
  platform::remove_file(spare);
  return false;
}
} // namespace

void swapinfile(const std::string &path, const std::string &data) {
  if (platform::lstat_path(path).isreg) {
    std::string spare = sparefor(path);
    if (fillspare(spare, data)) {
      platform::copy_permissions(path, spare);
      if (platform::exchange_files(spare, path)) return;
      platform::remove_file(spare);
    }
    {
      replacement r(path, std::nothrow);
      if (r.made() && r.write(data.data(), data.size())) {
        r.commitswap();
        return;
      }
    } // what it wrote goes before the file is written over
    // No room for a new file (a full disk; the spare still held by a
    // reader of an older content frees nothing): the file is written over
    // where it lies, as a run's end is. A reader may then see it half
    // written, but the run goes on to its verdict instead of a crash.
    if (platform::rewrite_in_place(path, data)) return;
  }
  replacement r(path);
  if (!r.write(data.data(), data.size())) r.fail(101);
  r.commitswap();
}

namespace {
// The process number in a name made by create_temp_beside (prefix, the
// number, perhaps "-" and a count); 0 for any other name.
long temppid(const std::string &name) {
  std::string p = tmpprefix;
  if (name.compare(0, p.size(), p) != 0) return 0;
  size_t i = p.size(), start = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == start || i - start > 9) return 0;
  size_t j = i;
  if (j < name.size() && name[j] == '-') {
    ++j;
    size_t k = j;
    while (j < name.size() && name[j] >= '0' && name[j] <= '9') ++j;
    if (j == k) return 0;
  }
  if (j != name.size()) return 0;
  return std::strtol(name.c_str() + start, nullptr, 10);
}
} // namespace

void removestaletemps(const std::string &dir) {
  for (const platform::direntry &e : platform::list_dir(dir)) {
    if (e.isdir || e.islink) continue;
    long pid = temppid(e.name);
    if (pid > 0 && !platform::process_alive(pid)) platform::remove_file(dir + platform::pathsep + e.name);
  }
}
