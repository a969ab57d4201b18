// The board's script sends an upload run's standard output to /dev/null:
// every warning and error line of the run also goes to standard error,
// which stays with the board's log.
#include "support/board.h"
#include "support/pipelineboard.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using testsupport::pipelineboard;
using testsupport::sq;

namespace {
// Standard error of "kelvra 5 name", standard output to /dev/null as the
// example script has it.
std::string stderrof(pipelineboard &p, const std::string &name) {
  std::string cfg = p.writeconfig();
  return p.sh("( '" + sq(KELVRA_BIN) + "' 5 '" + sq(name) + "' 'sconf=" + sq(cfg) + "' 2>&1 >/dev/null )");
}
} // namespace

TEST(problemlines, every_warning_of_an_upload_run_reaches_standard_error) {
  struct {
    const char *name;
    std::function<void(pipelineboard &)> setup;
    std::function<std::string(pipelineboard &)> line;
  } cases[] = {
      {"the verdict log cannot be written", [](pipelineboard &p) { p.set("verdictlog", p.b.path("nodir/v.log")); },
       [](pipelineboard &p) { return "verdictlog: " + p.b.path("nodir/v.log") + ": cannot be written.\n"; }},
      {"the index cannot be used",
       [](pipelineboard &p) {
         p.set("dupecheck", "content");
         p.set("dupedb", p.b.path("nodir/dupes.db"));
       },
       [](pipelineboard &p) {
         return "dupedb: " + p.b.path("nodir/dupes.db") +
                ": unable to open database file; the upload is judged without the duplicate check.\n";
       }},
      {"the scanner cannot be started", [](pipelineboard &p) { p.set("vprg", p.b.path("no-scanner-here")); },
       [](pipelineboard &) {
         return std::string("Not checked now: The virus scanner could not be started. It waits in the hold queue.\n");
       }},
      {"the file to add is missing", [](pipelineboard &p) { p.set("addfile", p.b.path("no-such-file.txt")); },
       [](pipelineboard &p) { return "addf: " + p.b.path("no-such-file.txt") + ": no such file. Not added.\n"; }},
  };
  for (auto &c : cases) {
    pipelineboard p;
    c.setup(p);
    p.make_zip("upload/a.zip", {{"readme.txt", "hello"}});
    std::string err = stderrof(p, "a.zip");
    EXPECT_NE(err.find(c.line(p)), std::string::npos) << c.name << ":\n" << err;
  }
}

// Where standard error is standard output (2>&1), a line comes once.
TEST(problemlines, with_both_on_one_file_a_line_comes_once) {
  pipelineboard p;
  p.set("verdictlog", p.b.path("nodir/v.log"));
  p.make_zip("upload/a.zip", {{"readme.txt", "hello"}});
  auto r = p.upload("a.zip");
  std::string line = "verdictlog: " + p.b.path("nodir/v.log") + ": cannot be written.\n";
  size_t at = r.out.find(line);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << r.out;
}
