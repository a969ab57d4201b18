#include "upload/fileops.h"
#include "base/dirops.h"
#include "base/replacefile.h"
#include "base/runstate.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "records/descfile.h"

namespace {

constexpr size_t copyblock = 2048;

// The bytes of src into dst. They go into a new file beside dst first, so
// dst is replaced only by a complete copy and an old dst survives a
// failure; a failure removes the new file and ends in the crash handler.
// With replace false the copy goes only where no file is: false when one
// is, and then nothing has changed.
bool copybytes(const std::string &src, const std::string &dst, bool replace = true) {
  platform::filehandle in = platform::open_read(src);
  replacement out(dst);
  char buf[copyblock];
  for (;;) {
    size_t got = 0;
    if (!platform::try_read_some(in, buf, sizeof buf, got)) out.fail(100);
    if (got == 0) break;
    // A full disk or a size limit: the destination would be short.
    if (!out.write(buf, got)) out.fail(101);
  }
  bool placed = true;
  if (replace) out.commit(true);
  else placed = out.commitnew(true);
  in.close();
  return placed;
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
  copyfile(src, dst);
}

void copyfile(const std::string &src, const std::string &dst) {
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

void replacewith(const std::string &dst, const std::string &src) {
  if (platform::lstat_path(dst).isreg) platform::copy_permissions(dst, src);
  int err = platform::rename_error(src, dst);
  if (err == 0) return;
  if (!platform::crossdevice(err)) platform::fail_errno(err, true, dst.c_str());
  copybytes(src, dst);
  forcedelete(src);
}

bool placenew(const std::string &src, const std::string &dst) {
  // A second name first: the file is never absent from both places.
  int err = platform::lstat_path(src).isreg ? platform::link_error(src, dst) : -1;
  if (platform::exists_error(err)) return false;
  if (err != 0 && !copybytes(src, dst, false)) return false;
  forcedelete(src);
  return true;
}
