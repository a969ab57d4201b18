#include "base/runstate.h"
#include "config/settings.h"
#include "records/picture.h"
#include "run/crash.h"
#include "support/inprocess.h"

#include <gtest/gtest.h>


namespace {
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += static_cast<char>(c);
  return s;
}

// Header, logical screen descriptor, global colour table, trailer.
std::string gif(const std::string &version, int w, int h, int packed) {
  std::string s = version + bytes({w & 255, w >> 8, h & 255, h >> 8, packed, 0, 0});
  if (packed & 0x80) s += std::string(3u << (1 + (packed & 7)), '\x10');
  return s + ";";
}

// The layout of a baseline JFIF encoder: start of image, JFIF segment of
// length 16, two quantisation tables of length 67, then the frame header.
std::string jfif(int w, int h) {
  std::string s = bytes({0xFF, 0xD8});
  s += bytes({0xFF, 0xE0, 0x00, 0x10}) + "JFIF" + bytes({0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  for (int t = 0; t < 2; ++t) s += bytes({0xFF, 0xDB, 0x00, 0x43, t}) + std::string(64, '\x01');
  s += bytes({0xFF, 0xC0, 0x00, 0x11, 8, h >> 8, h & 255, w >> 8, w & 255, 3,
              1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  return s + bytes({0xFF, 0xD9});
}

std::string exif() {
  std::string s = bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10}) + "Exif" + bytes({0, 0});
  return s + "II*" + bytes({0, 8, 0, 0, 0, 0, 0}) + jfif(1024, 768).substr(20);
}

struct picturecase : testsupport::inprocess {
  std::string file(const std::string &name, const std::string &content) {
    b.write("up/" + name, content);
    return b.path("up/" + name);
  }
};
} // namespace

TEST_F(picturecase, gif_pictures_and_their_size) {
  struct { std::string name, content, info; } cases[] = {
      {"a.gif", gif("GIF89a", 640, 480, 0xF7), "(640x480x256)"},
      {"b.gif", gif("GIF87a", 32, 16, 0x00), "(32x16x2)"},
      // Only the three low bits of the packed byte count.
      {"c.gif", gif("GIF89a", 65535, 1, 0x73), "(65535x1x16)"},
      {"d.gif", gif("GIF87a", 300, 200, 0xF8 | 4), "(300x200x32)"},
  };
  for (auto &c : cases) {
    std::string p = file(c.name, c.content);
    EXPECT_EQ(pictype(p), 1) << c.name;
    EXPECT_EQ(gifinfo(p), c.info) << c.name;
  }
}

TEST_F(picturecase, jfif_pictures_and_their_size) {
  std::string p = file("a.jpg", jfif(1024, 768));
  EXPECT_EQ(pictype(p), 2);
  EXPECT_EQ(jpeginfo(p), "(1024x768x16M)");
  // Bytes 4 and 5 are not looked at; a file longer than the block is fine.
  std::string other = jfif(65535, 1);
  other[4] = '\x7F';
  other[5] = '\x7F';
  p = file("b.jpg", other + std::string(5000, '\x55'));
  EXPECT_EQ(pictype(p), 2);
  EXPECT_EQ(jpeginfo(p), "(65535x1x16M)");
}

TEST_F(picturecase, look_alikes_are_no_pictures) {
  std::string nojfif0 = jfif(1024, 768);
  nojfif0[10] = 'x';
  std::string jfxx = jfif(1024, 768);
  jfxx.replace(6, 4, "JFXX");
  struct { std::string name, content; } cases[] = {
      {"gif88a", gif("GIF88a", 640, 480, 0xF7)},
      {"lower", gif("gif89a", 640, 480, 0xF7)},
      {"exif", exif()},
      {"nojfif0", nojfif0},
      {"jfxx", jfxx},
      {"text", "GIF is a picture format\r\n"},
      {"empty", ""},
  };
  for (auto &c : cases) EXPECT_EQ(pictype(file(c.name, c.content)), -1) << c.name;
}

TEST_F(picturecase, short_files_read_as_far_as_they_go) {
  std::string g = gif("GIF89a", 640, 480, 0xF7), j = jfif(1024, 768);
  // Too short for the signature: no picture, even where the missing bytes
  // would read as the zero the signature asks for.
  EXPECT_EQ(pictype(file("g5", g.substr(0, 5))), -1);
  EXPECT_EQ(pictype(file("j10", j.substr(0, 10))), -1);
  // Long enough for the signature; missing size bytes count as zero.
  std::string g6 = file("g6", g.substr(0, 6)), g8 = file("g8", g.substr(0, 8));
  EXPECT_EQ(pictype(g6), 1);
  EXPECT_EQ(gifinfo(g6), "(0x0x2)");
  EXPECT_EQ(gifinfo(g8), "(640x0x2)");
  std::string j11 = file("j11", j.substr(0, 11)), j165 = file("j165", j.substr(0, 165));
  EXPECT_EQ(pictype(j11), 2);
  EXPECT_EQ(jpeginfo(j11), "(0x0x16M)");
  EXPECT_EQ(jpeginfo(j165), "(0x768x16M)");
  EXPECT_EQ(jpeginfo(file("j167", j.substr(0, 167))), "(1024x768x16M)");
}

TEST_F(picturecase, a_missing_file_ends_in_the_crash_handler) {
  crashoutput([this] { pictype(b.path("up/none.gif")); });
}
