/*
 * Checks how picture files are recognised by their bytes and how their size and colours are put
 * into text. Helpers build small GIF, JPEG and PNG contents, the fixture writes each to a file,
 * and pictype, the info function of the kind and picturetext are asked about that path. File names
 * play no part: many cases have no extension at all. Damaged, cut and look-alike contents fix
 * where recognition ends and what is told when the size cannot be found.
 */
#include "base/runstate.h"
#include "config/settings.h"
#include "records/picture.h"
#include "run/crash.h"
#include "support/inprocess.h"
#include "support/picturefile.h"

#include <gtest/gtest.h>

namespace {
using namespace testsupport::pictures;

struct picturecase : testsupport::inprocess {
  std::string file(const std::string &name, const std::string &content) {
    b.write("up/" + name, content);
    return b.path("up/" + name);
  }
};
} // namespace

TEST_F(picturecase, gif_pictures_and_their_size) {
  // The colours are two to the power of the low three bits plus one: 0xF7 has 7 there and gives
  // 256, 0x73 has 3 and gives 16, 0xFC has 4 and gives 32. The high bits are set in some cases to
  // show that they do not count.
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
  // A JFIF segment's length damaged: the frame header where JFIF encoders
  // write it, as before; a file longer than the block is fine.
  std::string other = jfif(65535, 1);
  // These two bytes are the length of the first segment. With 0x7F7F, which is 32639, a reader
  // that steps from segment to segment would jump far past the frame header.
  other[4] = '\x7F';
  other[5] = '\x7F';
  p = file("b.jpg", other + std::string(5000, '\x55'));
  EXPECT_EQ(pictype(p), 2);
  EXPECT_EQ(jpeginfo(p), "(65535x1x16M)");
}

TEST_F(picturecase, camera_jpegs_and_late_frame_headers_and_their_size) {
  // 1100 empty comment segments stand before the frame header, more than the thousand that are
  // looked at, so its 10x10 must not turn up in the answer.
  std::string manysegments = bytes({0xFF, 0xD8}) + segment(0xE1, "Exif" + bytes({0, 0}));
  for (int i = 0; i < 1100; ++i) manysegments += segment(0xFE, "");
  manysegments += frame(0xC0, 10, 10, 3);
  // Marker 0xDA starts the image data. The 20x20 frame header behind it is well formed, but the
  // search has to stop before it.
  std::string scanfirst = bytes({0xFF, 0xD8}) + segment(0xE1, "Exif" + bytes({0, 0})) + frame(0xDA, 10, 10, 3) +
                          frame(0xC0, 20, 20, 3);
  // The last argument of a frame is its number of components: three give 16M and one gives 256.
  // Where no frame header is found, the size is 0x0 and the colours stay at 16M.
  struct { std::string name, content; int type; std::string info; } cases[] = {
      {"exif", exif(4032, 3024), 3, "(4032x3024x16M)"},
      // Its thumbnail runs far past the first block read.
      {"exif thumbnail", exif(1600, 1200, 60000), 3, "(1600x1200x16M)"},
      {"late frame", latejfif(800, 600, 0xC0, 3), 2, "(800x600x16M)"},
      {"progressive", latejfif(1920, 1080, 0xC2, 3), 2, "(1920x1080x16M)"},
      {"grey", latejfif(64, 32, 0xC1, 1), 2, "(64x32x256)"},
      // No frame header before the image data or among the first thousand
      // segments: no size, as with one cut off.
      {"scan first", scanfirst, 3, "(0x0x16M)"},
      {"hostile segments", manysegments, 3, "(0x0x16M)"},
      {"cut in the exif segment", exif(640, 480, 5000).substr(0, 3000), 3, "(0x0x16M)"},
  };
  for (auto &c : cases) {
    std::string p = file(c.name, c.content);
    EXPECT_EQ(pictype(p), c.type) << c.name;
    EXPECT_EQ(jpeginfo(p), c.info) << c.name;
    EXPECT_EQ(picturetext(p), c.info) << c.name;
  }
}

TEST_F(picturecase, png_pictures_and_their_size) {
  // Colours follow from the depth and the colour channels, without alpha: 8 bits in three channels
  // make 24 and 16M, with or without alpha, and 16 bits make 48 and 281T. Grey with alpha at 16
  // bits counts one channel, 65536. A palette counts its index, so 4 bits give 16.
  struct { std::string name; int w, h, depth, type; std::string info; } cases[] = {
      {"rgb", 640, 480, 8, 2, "(640x480x16M)"},
      {"rgba", 100000, 3, 8, 6, "(100000x3x16M)"},
      {"deep", 16, 16, 16, 6, "(16x16x281T)"},
      {"palette", 320, 200, 8, 3, "(320x200x256)"},
      {"palette 4", 320, 200, 4, 3, "(320x200x16)"},
      {"grey 1", 8, 8, 1, 0, "(8x8x2)"},
      {"grey alpha", 8, 8, 16, 4, "(8x8x65536)"},
  };
  for (auto &c : cases) {
    std::string p = file(c.name + ".png", png(c.w, c.h, c.depth, c.type));
    EXPECT_EQ(pictype(p), 4) << c.name;
    EXPECT_EQ(pnginfo(p), c.info) << c.name;
    EXPECT_EQ(picturetext(p), c.info) << c.name;
  }
}

TEST_F(picturecase, picturetext_describes_every_kind_and_nothing_else) {
  struct { std::string name, content, text; } cases[] = {
      {"a.gif", gif("GIF89a", 640, 480, 0xF7), "(640x480x256)"},
      {"a.jpg", jfif(1024, 768), "(1024x768x16M)"},
      {"b.jpg", exif(800, 600), "(800x600x16M)"},
      {"a.png", png(2, 3, 8, 2), "(2x3x16M)"},
      {"a.txt", "GIF is a picture format\r\n", ""},
      {"empty", "", ""},
  };
  for (auto &c : cases) EXPECT_EQ(picturetext(file(c.name, c.content)), c.text) << c.name;
}

TEST_F(picturecase, look_alikes_are_no_pictures) {
  // Every replacement has the length of what it replaces, so nothing behind it shifts and only the
  // changed bytes can be the reason for the refusal. Offset 10 is the zero that ends "JFIF", and
  // in a PNG offset 12 is the name of the first chunk, behind the eight signature bytes and a
  // length of four.
  std::string nojfif0 = jfif(1024, 768);
  nojfif0[10] = 'x';
  std::string jfxx = jfif(1024, 768);
  jfxx.replace(6, 4, "JFXX");
  struct { std::string name, content; } cases[] = {
      {"gif88a", gif("GIF88a", 640, 480, 0xF7)},
      {"lower", gif("gif89a", 640, 480, 0xF7)},
      {"exif without its zeros", exif(640, 480).replace(10, 2, "xx")},
      {"png damaged", png(640, 480, 8, 2).replace(7, 1, "x")},
      {"png without IHDR first", png(640, 480, 8, 2).replace(12, 4, "IDAT")},
      {"png lower", png(640, 480, 8, 2).replace(1, 3, "png")},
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
  // The missing packed byte counts as zero too, and zero stands for two colours, hence the x2.
  EXPECT_EQ(gifinfo(g6), "(0x0x2)");
  EXPECT_EQ(gifinfo(g8), "(640x0x2)");
  // Eleven bytes just take in the zero behind "JFIF". In the frame header the height comes before
  // the width, so a cut at 165 keeps 768 and loses 1024; two bytes more bring the width back.
  std::string j11 = file("j11", j.substr(0, 11)), j165 = file("j165", j.substr(0, 165));
  EXPECT_EQ(pictype(j11), 2);
  EXPECT_EQ(jpeginfo(j11), "(0x0x16M)");
  EXPECT_EQ(jpeginfo(j165), "(0x768x16M)");
  EXPECT_EQ(jpeginfo(file("j167", j.substr(0, 167))), "(1024x768x16M)");
}

// An empty file is answered with -1, but one that cannot be opened is no such answer: the call
// ends the run.
TEST_F(picturecase, a_missing_file_ends_in_the_crash_handler) {
  crashoutput([this] { pictype(b.path("up/none.gif")); });
}
