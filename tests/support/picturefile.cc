/*
 * Builds GIF, JPEG and PNG files in memory with a chosen width and height but filler or nothing
 * where the picture data would be. The strings are put together from bytes() and segment(); exif()
 * and latejfif() place other segments before the frame() that holds the size.
 */
#include "support/picturefile.h"

namespace testsupport::pictures {

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += static_cast<char>(c);
  return s;
}

std::string gif(const std::string &version, int w, int h, int packed) {
  std::string s = version + bytes({w & 255, w >> 8, h & 255, h >> 8, packed, 0, 0});
  // Bit 0x80 announces a colour table of 3 bytes for each of 2 to 256 colours: packed 0xF7 gives 3
  // << 8 = 768 bytes.
  if (packed & 0x80) s += std::string(3u << (1 + (packed & 7)), '\x10');
  return s + ";";
}

std::string jfif(int w, int h) {
  std::string s = bytes({0xFF, 0xD8});
  s += bytes({0xFF, 0xE0, 0x00, 0x10}) + "JFIF" + bytes({0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  for (int t = 0; t < 2; ++t) s += bytes({0xFF, 0xDB, 0x00, 0x43, t}) + std::string(64, '\x01');
  s += bytes({0xFF, 0xC0, 0x00, 0x11, 8, h >> 8, h & 255, w >> 8, w & 255, 3,
              1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  return s + bytes({0xFF, 0xD9});
}

std::string segment(int marker, const std::string &data) {
  // The length counts its own two bytes but not the marker, so data can hold at most 65533 bytes.
  size_t n = data.size() + 2;
  return bytes({0xFF, marker, static_cast<int>(n >> 8), static_cast<int>(n & 255)}) + data;
}

std::string frame(int marker, int w, int h, int components) {
  std::string d = bytes({8, h >> 8, h & 255, w >> 8, w & 255, components});
  for (int c = 0; c < components; ++c) d += bytes({c + 1, 0x11, 0});
  return segment(marker, d) + segment(0xDA, std::string(8, '\0')) + std::string(50, '\x33') + bytes({0xFF, 0xD9});
}

std::string exif(int w, int h, size_t thumb) {
  std::string s = bytes({0xFF, 0xD8});
  // The 0xFF filler looks like marker starts to a reader that searches for them instead of
  // skipping by segment length.
  s += segment(0xE1, "Exif" + bytes({0, 0}) + "II*" + bytes({0, 8, 0, 0, 0}) + std::string(thumb, '\xFF'));
  s += segment(0xDB, bytes({0}) + std::string(64, '\x01'));
  return s + frame(0xC0, w, h, 3);
}

std::string latejfif(int w, int h, int sof, int components) {
  std::string s = bytes({0xFF, 0xD8}) + segment(0xE0, "JFIF" + bytes({0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
  s += segment(0xFE, "made by a tool that writes a comment first");
  s += segment(0xE1, "Exif" + bytes({0, 0}) + std::string(3000, '\x11'));
  s += segment(0xC4, std::string(30, '\x02'));
  s += bytes({0xFF, 0xFF}); // fill bytes before the next marker
  return s + frame(sof, w, h, components);
}

std::string png(unsigned long w, unsigned long h, int depth, int type) {
  auto be32 = [](unsigned long v) {
    return bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                  static_cast<int>(v & 255)});
  };
  // 13 is the IHDR length: two sizes of 4 bytes and 5 single bytes. The checksums are written as
  // zero, not computed.
  return "\x89PNG\r\n\x1A\n" + be32(13) + "IHDR" + be32(w) + be32(h) + bytes({depth, type, 0, 0, 0}) + be32(0) +
         be32(0) + "IEND" + be32(0);
}

} // namespace testsupport::pictures
