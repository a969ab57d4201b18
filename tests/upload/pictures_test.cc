// Pictures as boards get them today, end to end with the real kelvra and
// clamscan: a camera's Exif JPEG, a PNG and a JFIF whose frame header
// comes late pass with their description where they are (no move rule
// names them), not as unknown files with a letter to the SysOp.
#include "support/picturefile.h"
#include "support/pipelineboard.h"

#include <gtest/gtest.h>

using namespace testsupport::pictures;
using testsupport::pipelineboard;

TEST(pictures, camera_jpegs_and_pngs_pass_with_their_description) {
  struct { std::string name, content, text; } cases[] = {
      {"IMG_0042.JPG", exif(4032, 3024, 20000), "(4032x3024x16M)"},
      {"shot.png", png(1920, 1080, 8, 6), "(1920x1080x16M)"},
      {"scan.jpg", latejfif(800, 600, 0xC0, 3), "(800x600x16M)"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.b.write("upload/" + c.name, c.content);
    auto r = p.upload(c.name);
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", c.name, ""})) << c.name << "\n" << r.out;
    EXPECT_EQ(p.b.read("upload/" + c.name), c.content) << c.name;
    EXPECT_FALSE(p.b.exists("unknown/" + c.name)) << c.name;
    EXPECT_EQ(p.b.read("upload/descript.ion"), c.name + "  " + c.text + "\r\n") << c.name;
    EXPECT_TRUE(p.posted().empty()) << c.name; // no letter about an unknown file
  }
}

// Without descriptions pictures are not looked at: as a GIF, a PNG with
// no move rule is then an unknown file.
TEST(pictures, without_descriptions_a_png_is_unknown_as_before) {
  pipelineboard p;
  p.set("addpicturedesc", "no");
  p.b.write("upload/shot.png", png(16, 16, 8, 2));
  p.upload("shot.png");
  EXPECT_EQ(p.sout()[1], "noarch");
  EXPECT_TRUE(p.b.exists("unknown/shot.png"));
}
