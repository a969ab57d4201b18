// An archive's own FILE_ID.DIZ as the description of a passed upload,
// with the real zip, 7z and arj and the example configuration.
#include "support/board.h"
#include "support/pipelineboard.h"

#include <algorithm>
#include <gtest/gtest.h>

using testsupport::pipelineboard;

namespace {
const char *const formats[] = {"zip", "7z", "arj"};

// The upload x.<format> holding a file and the given files, checked; the
// lines of the upload directory's descript.ion afterwards.
std::vector<std::string> checkwith(pipelineboard &p, const std::string &format, pipelineboard::filelist files,
                                   const std::string &olddesc = "") {
  files.insert(files.begin(), {"readme.txt", "hello\r\n"});
  std::string name = "x." + format;
  p.make_archive("upload/" + name, format, files);
  if (!olddesc.empty()) p.b.write("upload/descript.ion", olddesc);
  auto r = p.upload(name);
  EXPECT_EQ(p.sout()[1], "Foo Bar") << format << "\n" << r.out;
  return testsupport::lines_of(p.b.read("upload/descript.ion"));
}
} // namespace

// Its lines become one description of the upload alone; a diz that says
// nothing, or is too big or not at the top, leaves no line.
TEST(dizimport, a_diz_becomes_the_one_line_of_its_upload) {
  struct { const char *what; pipelineboard::filelist files; std::string want; } cases[] = {
      {"lines joined", {{"FILE_ID.DIZ", "  Best tool   \r\nfor your board\r\n  v1.0  \r\n"}},
       "Best tool for your board v1.0"},
      {"no line for another file", {{"file_id.diz", "Nice game\r\nother.zip fake\r\n\x1a" "after.zip x\r\n"}},
       "Nice game other.zip fake"},
      {"empty", {{"FILE_ID.DIZ", ""}}, ""},
      {"only blanks", {{"FILE_ID.DIZ", "   \r\n \r\n"}}, ""},
      {"over 10 KiB", {{"FILE_ID.DIZ", std::string(12000, 'a')}}, ""},
      {"in a subdirectory", {{"docs/FILE_ID.DIZ", "Deep description"}}, ""},
  };
  for (const char *format : formats) {
    for (auto &c : cases) {
      pipelineboard p;
      std::vector<std::string> want;
      if (!c.want.empty()) want.push_back(std::string("x.") + format + " " + c.want);
      EXPECT_EQ(checkwith(p, format, c.files), want) << format << ": " << c.what;
    }
  }
}

TEST(dizimport, the_callers_own_description_is_never_replaced) {
  pipelineboard p;
  auto lines = checkwith(p, "zip", {{"FILE_ID.DIZ", "From the archive"}}, "x.zip Typed by the caller\r\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"x.zip Typed by the caller"}));
}

TEST(dizimport, desc_sdi_counts_and_file_id_diz_wins) {
  pipelineboard p;
  EXPECT_EQ(checkwith(p, "zip", {{"DESC.SDI", "From sdi"}}), (std::vector<std::string>{"x.zip From sdi"}));
  pipelineboard q;
  EXPECT_EQ(checkwith(q, "zip", {{"DESC.SDI", "From sdi"}, {"FILE_ID.DIZ", "From diz"}}),
            (std::vector<std::string>{"x.zip From diz"}));
}

TEST(dizimport, without_the_key_nothing_changes) {
  for (const char *value : {"no", ""}) {
    pipelineboard p;
    p.set("importdiz", value);
    EXPECT_EQ(checkwith(p, "zip", {{"FILE_ID.DIZ", "From the archive"}}), std::vector<std::string>{}) << value;
  }
}

// Every run adds its line to the one descript.ion of the upload
// directory: none of them is lost, nor a line that was there before.
TEST(dizimport, many_nodes_at_once_each_add_their_line) {
  pipelineboard p;
  const int n = 12;
  std::vector<std::pair<int, std::string>> uploads;
  std::vector<std::string> want = {"other.zip Kept"};
  for (int node = 1; node <= n; ++node) {
    std::string name = "n" + std::to_string(node) + ".zip", says = "Node " + std::to_string(node);
    p.make_zip("upload/" + name, {{"readme.txt", "hello\r\n"}, {"FILE_ID.DIZ", says + "\r\n"}});
    uploads.push_back({node, name});
    want.push_back(name + " " + says);
  }
  p.b.write("upload/descript.ion", "other.zip Kept\r\n");
  auto results = p.uploads_at_once(uploads);
  for (auto &[node, name] : uploads)
    EXPECT_EQ(p.sout(node), (std::vector<std::string>{"ok", "Foo Bar", name, ""})) << results[node - 1].out;
  std::vector<std::string> lines = testsupport::lines_of(p.b.read("upload/descript.ion"));
  std::sort(lines.begin(), lines.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want);
}

TEST(dizimport, an_infected_archive_keeps_its_diz_out) {
  pipelineboard p;
  p.make_zip("upload/bad.zip", {{"FILE_ID.DIZ", "Free game"}, {"eicar.com", testsupport::eicar}});
  p.upload("bad.zip");
  EXPECT_EQ(p.sout()[1], "virus");
  EXPECT_EQ(p.b.read("virus/descript.ion").find("Free game"), std::string::npos);
}
