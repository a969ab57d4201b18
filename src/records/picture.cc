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
  unsigned be16(size_t i) const { return 256 * at(i) + at(i + 1); }
  unsigned long be32(size_t i) const { return 65536ul * be16(i) + be16(i + 2); }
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

// A camera's JPEG: its Exif segment comes first, where JFIF's would.
bool isexif(const pichdr &h) { return h.holds(0, "\xFF\xD8\xFF\xE1", 4) && h.holds(6, "Exif\0\0", 6); }

// The signature, then the IHDR chunk, which must come first.
bool ispng(const pichdr &h) { return h.holds(0, "\x89PNG\r\n\x1A\n", 8) && h.holds(12, "IHDR", 4); }

int kindof(const pichdr &h) {
  if (isgif(h)) return 1;
  if (isjfif(h)) return 2;
  if (isexif(h)) return 3;
  if (ispng(h)) return 4;
  return -1;
}

std::string sizetext(unsigned long w, unsigned long h, const std::string &colours) {
  return "(" + inttostr(static_cast<long long>(w)) + "x" + inttostr(static_cast<long long>(h)) + "x" + colours + ")";
}

std::string gifinfo(const pichdr &h) {
  unsigned colours = 1u << (1 + (h.at(10) & 7));
  return sizetext(h.at(6) + 256 * h.at(7), h.at(8) + 256 * h.at(9), inttostr(colours));
}

// A start-of-frame marker: C0 to CF but for the tables (C4, CC) and the
// reserved C8.
bool framemarker(unsigned m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The frame header's offset in the file: the segments are walked from the
// start of image, each by its length, until one is a frame header; -1
// when the image data, the end or a damaged segment comes first. Exif
// segments with their thumbnails run past the first block, so the walk
// reads the file where it goes.
int64_t findframe(platform::filehandle &f) {
  int64_t at = 2;
  // A hostile file may hold any number of empty segments: a real
  // picture's frame header comes within a few dozen.
  for (int segments = 0; segments < 1000; ++segments) {
    unsigned char m[4];
    if (platform::read_at(f, reinterpret_cast<char *>(m), 2, at) != 2 || m[0] != 0xFF) return -1;
    if (m[1] == 0xFF) { // fill byte before a marker
      ++at;
      continue;
    }
    if (framemarker(m[1])) return at;
    if (m[1] == 0xD9 || m[1] == 0xDA) return -1; // end of image, image data
    if ((m[1] >= 0xD0 && m[1] <= 0xD7) || m[1] == 0x01) { // no length
      at += 2;
      continue;
    }
    if (platform::read_at(f, reinterpret_cast<char *>(m + 2), 2, at + 2) != 2) return -1;
    unsigned length = 256u * m[2] + m[3];
    if (length < 2) return -1;
    at += 2 + length;
  }
  return -1;
}

// Where JFIF encoders write the frame header: after the JFIF segment and
// two quantisation tables. Looked at when the walk finds none (a damaged
// length), as descriptions always were.
constexpr int64_t jfifframe = 158;

// A frame header's size, read as far as the file goes (missing bytes as
// zero), from the marker's offset; all zero without one.
std::string frameinfo(platform::filehandle &f, int64_t at) {
  std::array<unsigned char, 10> fh{};
  if (at >= 0) platform::read_at(f, reinterpret_cast<char *>(fh.data()), fh.size(), at);
  std::string colours = fh[9] == 1 ? "256" : "16M"; // one component: grey
  return sizetext(256 * fh[7] + fh[8], 256 * fh[5] + fh[6], colours);
}

// Colours by colour type and bit depth: grey and palette ones count their
// shades or entries, true colour (with or without alpha) its samples.
std::string pngcolours(unsigned type, unsigned depth) {
  if (type == 2 || type == 6) return depth == 16 ? "281T" : "16M";
  if (depth == 0 || depth > 16) return "0";
  return inttostr(1ll << depth);
}

std::string pnginfo(const pichdr &h) { return sizetext(h.be32(16), h.be32(20), pngcolours(h.at(25), h.at(24))); }
} // namespace

int pictype(const std::string &path) { return kindof(readpichdr(path)); }

std::string picturetext(const std::string &path) {
  pichdr h = readpichdr(path);
  switch (kindof(h)) {
  case 1: return gifinfo(h);
  case 2:
  case 3: return jpeginfo(path);
  case 4: return pnginfo(h);
  default: return {};
  }
}

std::string gifinfo(const std::string &path) { return gifinfo(readpichdr(path)); }

std::string jpeginfo(const std::string &path) {
  platform::filehandle f = platform::open_read(path);
  int64_t at = findframe(f);
  if (at < 0) {
    unsigned char m[2] = {0, 0};
    platform::read_at(f, reinterpret_cast<char *>(m), 2, jfifframe);
    if (m[0] == 0xFF && framemarker(m[1])) at = jfifframe;
  }
  std::string text = frameinfo(f, at);
  f.close();
  return text;
}

std::string pnginfo(const std::string &path) { return pnginfo(readpichdr(path)); }
