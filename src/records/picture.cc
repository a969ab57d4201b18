/*
 * Reads the first 2048 bytes of the file anew on each call, tells the type by signature and takes
 * the size from fixed places. gifinfo and jpeginfo check no signature themselves, so their figures
 * mean something only after pictype gave 1 or 2.
 */
#include "records/picture.h"
#include "base/strutil.h"
#include "platform/files.h"

#include <array>
#include <cstring>

namespace {
constexpr size_t pichdrsize = 2048;

// The first block of the file; bytes past its end read as zero.
struct pichdr {
  std::array<unsigned char, pichdrsize> b{};
  size_t len = 0;
  unsigned at(size_t i) const { return b[i]; }
  // Measured against len, so the zero fill of a short file cannot pass for the zero byte isjfif
  // wants at 10.
  bool holds(size_t ofs, const char *sig, size_t n) const {
    return ofs + n <= len && std::memcmp(b.data() + ofs, sig, n) == 0;
  }
};

pichdr readpichdr(const std::string &path) {
  pichdr h;
  platform::filehandle f = platform::open_read(path);
  h.len = platform::read_at(f, reinterpret_cast<char *>(h.b.data()), pichdrsize, 0);
  f.close();
  return h;
}

bool isgif(const pichdr &h) { return h.holds(0, "GIF87a", 6) || h.holds(0, "GIF89a", 6); }

bool isjfif(const pichdr &h) {
  return h.holds(0, "\xFF\xD8\xFF\xE0", 4) && h.holds(6, "JFIF", 4) && h.holds(10, "\0", 1);
}
} // namespace

int pictype(const std::string &path) {
  pichdr h = readpichdr(path);
  if (isgif(h)) return 1;
  if (isjfif(h)) return 2;
  return -1;
}

std::string gifinfo(const std::string &path) {
  pichdr h = readpichdr(path);
  // Low byte first: 0x80 0x02 gives 128 + 256 * 2 = 640.
  unsigned w = h.at(6) + 256 * h.at(7);
  unsigned ht = h.at(8) + 256 * h.at(9);
  // The low three bits hold the exponent less one: 7 gives 1 << 8 = 256 colours, 0 gives 2.
  unsigned colours = 1u << (1 + (h.at(10) & 7));
  return "(" + inttostr(w) + "x" + inttostr(ht) + "x" + inttostr(colours) + ")";
}

std::string jpeginfo(const std::string &path) {
  pichdr h = readpichdr(path);
  // High byte first, height before width. The place fits a frame header after the 2-byte start, an
  // 18-byte JFIF segment and two 69-byte tables: its marker is at 158, the height 5 bytes on.
  unsigned w = 256 * h.at(165) + h.at(166);
  unsigned ht = 256 * h.at(163) + h.at(164);
  return "(" + inttostr(w) + "x" + inttostr(ht) + "x16M)";
}
