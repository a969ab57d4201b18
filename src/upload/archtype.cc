#include "upload/archtype.h"
#include "base/runstate.h"
#include "config/settings.h"
#include "platform/files.h"

namespace {
bool carries(platform::filehandle &f, const archdef &def) {
  // Without a byte to compare, a definition would claim every upload.
  if (def.siglen <= 0 || def.sigbytes.size() < static_cast<size_t>(def.siglen)) return false;
  std::string sig(static_cast<size_t>(def.siglen), '\0');
  size_t got = platform::read_at(f, sig.data(), sig.size(), def.sigofs);
  return got == sig.size() && def.sigbytes.compare(0, sig.size(), sig) == 0;
}
} // namespace

int archtype(const std::string &path) {
  platform::filehandle f = platform::open_read(path);
  int i = 1;
  while (i <= settings.narch && !carries(f, archdefn(i))) ++i;
  f.close();
  return i;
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
