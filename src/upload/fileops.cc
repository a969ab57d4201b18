#include "upload/fileops.h"
#include "frame/runstate.h"
#include "platform/dirs.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "records/descfile.h"

#include <cstdint>

namespace {

int32_t treedepth = 0;
bool treefail = false;

constexpr size_t copyblock = 2048;

std::string joined(const std::string &dir, const std::string &name) {
  if (!dir.empty() && dir.back() == platform::pathsep) return dir + name;
  return dir + platform::pathsep + name;
}

// The bytes of src into dst. They go into a new file beside dst first, so
// dst is replaced only by a complete copy and an old dst survives a
// failure; a failure removes the new file and ends in the crash handler.
void copybytes(const std::string &src, const std::string &dst) {
  platform::filehandle in = platform::open_read(src);
  std::string tmp;
  platform::filehandle out = platform::create_temp_beside(dst, "#copy#", tmp);
  char buf[copyblock];
  for (;;) {
    size_t got = 0;
    if (!platform::try_read_some(in, buf, sizeof buf, got)) {
      out = {};
      platform::remove_file(tmp);
      platform::fail_code(100);
    }
    if (got == 0) break;
    if (!platform::try_write_all(out, buf, got)) {
      // A full disk or a size limit: the destination would be short.
      out = {};
      platform::remove_file(tmp);
      platform::fail_code(101);
    }
  }
  if (!platform::sync_and_close(out)) {
    platform::remove_file(tmp);
    platform::fail_code(101);
  }
  if (platform::lstat_path(dst).isreg) platform::copy_permissions(dst, tmp);
  if (int err = platform::rename_error(tmp, dst)) {
    platform::remove_file(tmp);
    platform::fail_errno(err, true, dst.c_str());
  }
  in.close();
}

} // namespace

void changedir(const std::string &path) { platform::set_current_dir(platform::absolute_path(path)); }

std::string parentdir(const std::string &path) {
  auto slash = path.rfind(platform::pathsep);
  std::string parent;
  if (slash == std::string::npos) parent = platform::current_dir(); // a bare name lies in the current directory
  else if (slash == 0) parent = std::string(1, platform::pathsep);
  else parent = path.substr(0, slash);
  platform::set_current_dir(parent);
  return parent;
}

bool removedir(const std::string &path) { return !platform::remove_dir(path); }

std::string leavedir(const std::string &path) {
  std::string p = parentdir(path);
  if (removedir(path)) treefail = true;
  return p;
}

void forcedelete(const std::string &path) { platform::remove_file(path); }

void deletefiles(const std::string &dir) {
  for (const std::string &name : platform::nondir_entries(dir)) forcedelete(joined(dir, name));
}

bool firstsubdir(const std::string &dir, std::string &name) { return platform::first_subdir(dir, name); }

void removetree(const std::string &dir) {
  treedepth = 1;
  treefail = false;
  // Absolute, because the walk moves the current directory as it goes.
  std::string cur = platform::absolute_path(dir);
  for (;;) {
    std::string n;
    if (firstsubdir(cur, n)) {
      ++treedepth;
      cur = joined(cur, n);
      changedir(cur);
    } else {
      deletefiles(cur);
      cur = leavedir(cur);
      --treedepth;
      if (treedepth == 0) break;
    }
    if (treefail) break;
  }
}

void mkdir(const std::string &path) {
  std::string p = platform::absolute_path(path);
  dbg2("mkdir: " + p);
  for (size_t i = 1; i < p.size(); ++i)
    if (p[i] == platform::pathsep) platform::make_dir(p.substr(0, i));
  platform::make_dir(p);
}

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

void move(const std::string &src, const std::string &dst) {
  dbg("** move: " + src + " ->" + dst);
  if (platform::same_file(src, dst)) return;
  descrec d = getdesc(src);
  // A rename within one file system moves every byte at once; a link is
  // copied by its content, as a copy would.
  bool renamed = platform::lstat_path(src).isreg && platform::rename_path(src, dst);
  if (!renamed) copybytes(src, dst);
  appenddesc(dst, d);
  if (!renamed) forcedelete(src);
}
