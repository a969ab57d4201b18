/*
 * Holds getdescs, which looks up many names in one call, to the behaviour of getdesc, called once
 * a name. The fixture's two helpers run the same names through either function over the same
 * descript.ion and catch what is printed; the first test demands equal records and equal output.
 * The second covers a directory without the file and a file its owner may not write.
 */
#include "base/runstate.h"
#include "records/descfile.h"
#include "support/inprocess.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testsupport::crlf;

namespace {
struct getdescs_ : testsupport::inprocess {
  std::string dir() const { return b.path("area"); }
  // What getdesc gives for each name, one call a file, and what it prints
  // under --verbose2.
  std::vector<descrec> onebyone(const std::vector<std::string> &names, std::string &out) {
    std::vector<descrec> r;
    out = output_of([&] {
      for (auto &n : names) r.push_back(getdesc(dir() + "/" + n));
    });
    return r;
  }
  std::vector<descrec> atonce(const std::vector<std::string> &names, std::string &out) {
    std::vector<descrec> r;
    out = output_of([&] { r = getdescs(dir(), names); });
    return r;
  }
};

// Order counts: records are compared index by index, once the sizes are known to agree.
bool same(const std::vector<descrec> &a, const std::vector<descrec> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].text != b[i].text) return false;
  return true;
}
} // namespace

TEST_F(getdescs_, gives_what_getdesc_gives_for_each_file) {
  // Without this the two outputs could agree by both being empty.
  runstate.verbose2 = true;
  // "foo.zi" is a prefix of "Foo.Zip" and "FOO.ZIPX" extends it, so a match has to cover the whole
  // name; "x.zip" is in none of the contents.
  std::vector<std::string> names = {"Foo.Zip", "foo.zi", "FOO.ZIPX", "bare.zip", "a.zip",
                                    "b.zip",   "c.zip",  "long.txt", "x.zip"};
  std::string contents[] = {
      crlf({"foo.zipx Longer name", "FOO.ZIP Nice file", "foo.zip Second line"}),
      "a.zip A\nb.zip B\n",
      "a.zip A\rb.zip B",
      "a.zip A\r\n\r\nb.zip B\r\n\x1a" "c.zip C\r\n",
      "bare.zip\r\nbare.zip Later\r\n",
      " a.zip Indented\r\na.zip Real\r\n",
      "long.txt " + std::string(900, 't') + "\r\n",
      "",
  };
  for (auto &c : contents) {
    b.write("area/descript.ion", c);
    std::string out1, out2;
    std::vector<descrec> want = onebyone(names, out1);
    std::vector<descrec> got = atonce(names, out2);
    EXPECT_TRUE(same(got, want)) << c;
    EXPECT_EQ(out2, out1) << c;
  }
}

TEST_F(getdescs_, makes_a_missing_file_and_gives_the_owner_write_permission) {
  b.mkdir("area");
  std::vector<descrec> got = getdescs(dir(), {"x.zip"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "x.zip");
  EXPECT_EQ(got[0].text, "");
  EXPECT_TRUE(b.exists("area/descript.ion"));
  EXPECT_EQ(b.read("area/descript.ion"), "");

  b.write("area/descript.ion", "x.zip Kept\r\n");
  // Nobody may write the file now; the lookup has to add the owner's write bit and leave the
  // content alone.
  fs::permissions(b.path("area/descript.ion"), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(getdescs(dir(), {"x.zip"})[0].text, "Kept");
  EXPECT_NE(fs::status(b.path("area/descript.ion")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(b.read("area/descript.ion"), "x.zip Kept\r\n");
}
