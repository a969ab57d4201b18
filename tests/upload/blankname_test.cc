// An upload whose name holds a blank, end to end: it is checked as any
// other, but descript.ion, whose names end at the first blank, never gets
// a line for it that would describe another file.
#include "support/board.h"
#include "support/pipelineboard.h"

#include <gtest/gtest.h>

using testsupport::pipelineboard;

TEST(blankname, an_upload_named_with_a_blank_is_checked_but_never_described) {
  struct { const char *what; bool infected; const char *verdict, *dir; } cases[] = {
      {"clean", false, "Foo Bar", "upload"},
      {"infected", true, "virus", "virus"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.b.write("upload/descript.ion", "other.zip Kept\r\n");
    p.b.write(std::string(c.dir) + "/game", "a file named by the first word");
    if (c.infected) p.make_zip("upload/game one.zip", {{"eicar.com", testsupport::eicar}});
    else p.make_zip("upload/game one.zip", {{"readme.txt", "hello"}});
    auto r = p.upload("game one.zip");
    EXPECT_EQ(p.sout()[1], c.verdict) << c.what << r.out;
    EXPECT_TRUE(p.b.exists(std::string(c.dir) + "/game one.zip")) << c.what;
    EXPECT_EQ(p.b.read("upload/descript.ion"), "other.zip Kept\r\n") << c.what;
    EXPECT_EQ(p.b.read("virus/descript.ion"), "") << c.what;
  }
}
