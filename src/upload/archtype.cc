#include "upload/archtype.h"
#include "base/runstate.h"
#include "config/settings.h"
#include "platform/failure.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>

namespace {
// Without a byte to compare, a definition would claim every upload.
bool hassig(const archdef &def) {
  return def.siglen > 0 && def.sigbytes.size() >= static_cast<size_t>(def.siglen);
}

// The start of the file that holds every signature's place.
size_t sigspan() {
  size_t span = 0;
  for (int i = 1; i <= settings.narch; ++i) {
    const archdef &def = archdefn(i);
    if (hassig(def)) span = std::max(span, static_cast<size_t>(def.sigofs) + static_cast<size_t>(def.siglen));
  }
  return span;
}

bool carries(const std::string &head, const archdef &def) {
  if (!hassig(def)) return false;
  size_t ofs = static_cast<size_t>(def.sigofs), n = static_cast<size_t>(def.siglen);
  return head.size() >= ofs + n && head.compare(ofs, n, def.sigbytes, 0, n) == 0;
}

// The file's first bytes, as many as the signatures need (fewer when the
// file is shorter): one read for any file longer than that. The error
// number of a failed read in err.
std::string headof(platform::filehandle &f, int &err) {
  std::string head(sigspan(), '\0');
  size_t have = 0, got = 0;
  err = 0;
  while (have < head.size()) {
    if (!platform::try_read_some(f, head.data() + have, head.size() - have, got)) {
      err = errno;
      break;
    }
    if (got == 0) break;
    have += got;
  }
  head.resize(have);
  return head;
}

int firstmatch(const std::string &head) {
  int i = 1;
  while (i <= settings.narch && !carries(head, archdefn(i))) ++i;
  return i;
}
} // namespace

int archtype(const std::string &path) {
  platform::filehandle f = platform::open_read(path);
  int err = 0;
  std::string head = headof(f, err);
  if (err != 0) platform::fail_errno(err, false, path.c_str());
  return firstmatch(head);
}

int archtype_ifreadable(const std::string &path) {
  platform::filehandle f = platform::open_to_peek(path);
  if (!f.open()) return 0;
  int err = 0;
  std::string head = headof(f, err);
  return err != 0 ? 0 : firstmatch(head);
}

bool isasciifile(const std::string &path) {
  dbg("** dbg: isasciifile");
  platform::filehandle f = platform::open_read(path);
  char block[2048];
  bool ascii = true;
  while (ascii) {
    size_t got = platform::read_some(f, block, sizeof block);
    if (got == 0) break;
    for (size_t k = 0; k < got && ascii; ++k)
      ascii = static_cast<unsigned char>(block[k]) <= 127;
  }
  f.close();
  return ascii;
}
