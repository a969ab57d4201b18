#include "upload/fileops.h"
#include "base/dirops.h"
#include "base/replacefile.h"
#include "base/runstate.h"
#include "platform/files.h"
#include "records/descfile.h"

namespace {

constexpr size_t copyblock = 2048;

// The bytes of src into dst. They go into a new file beside dst first, so
// dst is replaced only by a complete copy and an old dst survives a
// failure; a failure removes the new file and ends in the crash handler.
void copybytes(const std::string &src, const std::string &dst) {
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
  out.commit(true);
  in.close();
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
