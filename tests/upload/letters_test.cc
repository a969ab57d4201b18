// The letters of an upload run as the board's posting tool gets them, end
// to end with the real kelvra and clamscan: each value in its own place,
// whatever the caller's name or the configuration leaves empty.
#include "support/board.h"
#include "support/pipelineboard.h"

#include <gtest/gtest.h>

using testsupport::eicar;
using testsupport::pipelineboard;

// The posting tool is "msgpost %a %u %f": an empty value must reach it as
// an empty argument, not vanish so that the letter's path becomes the
// recipient or the SysOp's name the area.
TEST(letters, an_empty_value_reaches_the_posting_tool_in_its_place) {
  struct {
    const char *what, *sin, *key, *value;
    const char *sysop, *caller; // area|user of the SysOp's letter and the caller's
  } cases[] = {
      {"no caller name", "\r\n1\r\n", nullptr, nullptr, "1|SysOp|", "1||"},
      {"found-user empty", "Foo Bar\r\n1\r\n", "found-user", "", "1||", "1|Foo Bar|"},
      {"found-conf empty", "Foo Bar\r\n1\r\n", "found-conf", "", "|SysOp|", "|Foo Bar|"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.b.write("work/sin5", c.sin);
    if (c.key) p.set(c.key, c.value);
    p.make_zip("upload/bad.zip", {{"eicar.com", eicar}});
    auto r = p.upload("upload/bad.zip");
    EXPECT_EQ(p.sout()[1], "virus") << c.what << "\n" << r.out;
    EXPECT_EQ(p.posted(), (std::vector<std::string>{c.sysop + p.b.path("work/vfound-5"),
                                                    c.caller + p.b.path("work/vusrmsg-5")}))
        << c.what;
  }
}

// With found-dir missing the infected upload stays where it is; the
// uploader's letter must not tell that it was taken off line.
TEST(letters, an_infected_upload_that_could_not_be_moved_is_told_as_it_is) {
  pipelineboard p;
  p.set("found-dir", p.b.path("no-such-dir"));
  p.make_zip("upload/bad.zip", {{"eicar.com", eicar}});
  std::string bytes = p.b.read("upload/bad.zip");
  auto r = p.upload("upload/bad.zip");
  EXPECT_EQ(p.sout()[1], "virus") << r.out;
  EXPECT_EQ(p.b.read("upload/bad.zip"), bytes);
  std::string user = p.b.read("work/vusrmsg-5");
  EXPECT_EQ(user.find("taken off line"), std::string::npos) << user;
  EXPECT_NE(user.find("your upload \"bad.zip\" contained a virus. It was held back"), std::string::npos) << user;
  EXPECT_NE(user.find("could not be moved aside yet"), std::string::npos) << user;
  EXPECT_NE(p.b.read("work/vfound-5").find("It stays at \"" + p.b.path("upload/bad.zip") + "\""), std::string::npos);
  EXPECT_EQ(p.posted().size(), 2u);
}
