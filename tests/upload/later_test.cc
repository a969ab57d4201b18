// An upload that cannot be checked now (the scanner does not answer or has
// no signatures, an archiver is missing, the work directory is full) waits
// as it came in the hold queue; the SysOp hears of the outage once.
#include "support/board.h"
#include "support/boardmsg.h"
#include "support/kelvrarun.h"
#include "support/picturefile.h"
#include "support/pipelineboard.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::crlf;
using testsupport::occurrences;
using testsupport::pipelineboard;

namespace {
using lines = std::vector<std::string>;

// The lines of a file the runs wrote, sorted: nodes finish in any order.
lines sortedlines(const std::string &text) {
  lines out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

struct outage {
  const char *name;
  std::function<void(pipelineboard &)> breakit;
  const char *reason; // what the letter says failed
};

// clamdscan whose clamd is gone answers 2 at once; a fresh clamscan
// without signatures 2 too; a scanner killed by the OOM killer; programs
// that are not (yet) installed.
const outage outages[] = {
    {"clamdscan without clamd",
     [](pipelineboard &p) {
       p.b.write("clamd.conf", "LocalSocket " + p.b.path("no-clamd-here/clamd.sock") + "\n");
       p.set("vprg", "/usr/bin/clamdscan");
       p.set("vcmdline", "--config-file=" + p.b.path("clamd.conf") + " --fdpass --no-summary -i \"%f\"");
     },
     "The virus scanner ended with its error code 2 before it judged a file"},
    {"clamscan without signatures",
     [](pipelineboard &p) {
       p.b.mkdir("emptydb");
       p.set("vcmdline", "-i -r -d " + p.b.path("emptydb") + " \"%f\"");
     },
     "The virus scanner has no signature database"},
    {"scanner killed", [](pipelineboard &p) { p.scanner_script("kill -KILL $$\n"); },
     "The virus scanner was killed (signal 9)."},
    {"scanner missing", [](pipelineboard &p) { p.set("vprg", p.b.path("no-scanner-here")); },
     "The virus scanner could not be started."},
    {"archive test program missing", [](pipelineboard &p) { p.set_item("[arch-test]", 1, "no-such-tester-for-kelvra %f"); },
     "Its test: the archiver could not be started."},
};

// As many nodes as a large board has, uploading at one moment.
constexpr int nodes = 50;
} // namespace

// Uploads on several nodes at once: each waits byte for byte where it was,
// with no description note and nothing added, each named once in the queue
// with its uploader, and one letter for all of them.
TEST(later, an_upload_that_cannot_be_checked_now_waits_untouched_and_the_sysop_hears_once) {
  for (const outage &o : outages) {
    SCOPED_TRACE(o.name);
    pipelineboard p;
    p.set("nodes", "60");
    p.set("verdictlog", p.b.path("verdicts.log"));
    o.breakit(p);
    p.b.write("upload/descript.ion", "");
    std::vector<std::pair<int, std::string>> uploads;
    lines queue, before;
    for (int n = 1; n <= nodes; ++n) {
      std::string name = "up" + std::to_string(n) + ".zip";
      p.make_zip("upload/" + name, {{"readme.txt", "hello " + name}});
      before.push_back(p.b.read("upload/" + name));
      uploads.push_back({n, name});
      queue.push_back(name + "\tFoo Bar");
    }
    std::sort(queue.begin(), queue.end());
    std::vector<testsupport::runresult> runs = p.uploads_at_once(uploads);
    for (int n = 1; n <= nodes; ++n) {
      const std::string &name = uploads[static_cast<size_t>(n - 1)].second;
      EXPECT_EQ(runs[static_cast<size_t>(n - 1)].status, 0) << runs[static_cast<size_t>(n - 1)].out;
      EXPECT_EQ(p.sout(n), (lines{"ok", "later", name, ""})) << runs[static_cast<size_t>(n - 1)].out;
      EXPECT_EQ(p.b.read("upload/" + name), before[static_cast<size_t>(n - 1)]) << name;
    }
    EXPECT_EQ(p.sh("ls unknown virus"), "unknown:\n\nvirus:\n");
    EXPECT_EQ(p.b.read("upload/descript.ion"), "");
    EXPECT_EQ(sortedlines(p.b.read("work/soutfilez")), queue);
    // One letter, to the SysOp, saying what failed.
    lines posted = p.posted();
    ASSERT_EQ(posted.size(), 1u) << testing::PrintToString(posted);
    EXPECT_EQ(posted[0].find("1|SysOp|"), 0u) << posted[0];
    std::string letter = testsupport::readfile(posted[0].substr(posted[0].rfind('|') + 1));
    EXPECT_NE(letter.find(o.reason), std::string::npos) << letter;
    EXPECT_NE(letter.find(p.b.path("work/soutfilez")), std::string::npos) << letter;
    EXPECT_EQ(occurrences(p.b.read("verdicts.log"), "\tlater\t"), static_cast<size_t>(nodes));
    std::vector<std::string> told;
    for (const testsupport::boardmsg &m : testsupport::boardread(p.b.path("work/bbbsmsg.1"))) told.push_back(m.text);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), "Your upload could not be checked now. It will be checked soon.");
  }
}

// The scanner's outage ends with the first scan that judges: the next
// outage is news again, and gets its own letter.
TEST(later, the_outage_ends_when_a_scan_judges_again) {
  pipelineboard p;
  p.set("vprg", p.b.path("no-scanner-here"));
  p.make_zip("upload/a.zip", {{"readme.txt", "a"}});
  p.make_zip("upload/b.zip", {{"readme.txt", "b"}});
  p.make_zip("upload/c.zip", {{"readme.txt", "c"}});
  p.make_zip("upload/d.zip", {{"readme.txt", "d"}});
  EXPECT_EQ(p.upload("a.zip").status, 0);
  EXPECT_EQ(p.upload("b.zip").status, 0);
  EXPECT_EQ(p.posted().size(), 1u);
  p.set("vprg", "/usr/bin/clamscan");
  auto r = p.upload("c.zip");
  EXPECT_EQ(p.sout()[1], "Foo Bar") << r.out;
  EXPECT_NE(r.out.find("The check of uploads works again; 2 waited for it in the hold queue."), std::string::npos)
      << r.out;
  p.set("vprg", p.b.path("no-scanner-here"));
  EXPECT_EQ(p.upload("d.zip").status, 0);
  EXPECT_EQ(p.sout()[1], "later");
  EXPECT_EQ(p.posted().size(), 2u);
  EXPECT_EQ(p.b.read("work/soutfilez"), crlf({"a.zip\tFoo Bar", "b.zip\tFoo Bar", "d.zip\tFoo Bar"}));
}

// A damaged archive fails its test before any scan: it is what it is,
// whatever the scanner's state, and goes to unknowndir as corrupt.
TEST(later, a_damaged_archive_with_the_scanner_down_is_still_corrupt) {
  pipelineboard p;
  p.set("vprg", p.b.path("no-scanner-here"));
  p.make_zip("upload/broken.zip", {{"a.txt", std::string(5000, 'a')}});
  p.damage("upload/broken.zip");
  auto r = p.upload("broken.zip");
  EXPECT_EQ(p.sout(), (lines{"ok", "corrupt", "", ""})) << r.out;
  EXPECT_TRUE(p.b.exists("unknown/broken.zip"));
  EXPECT_FALSE(p.b.exists("work/soutfilez"));
}

// A list goes on after a file that waits: each file is judged or waits.
// Queue lines name files of the upload directory only: one in another
// directory of the board waits where it is, and its line says so.
TEST(later, a_list_goes_on_after_a_file_that_waits) {
  pipelineboard p;
  p.set_item("[arch-test]", 1, "no-such-tester-for-kelvra %f");
  p.make_zip("upload/a.zip", {{"readme.txt", "a"}});
  p.b.mkdir("files/text");
  p.make_zip("files/text/c.zip", {{"readme.txt", "c"}});
  p.b.write("upload/b.txt", "plain text\r\n");
  p.b.write("list.txt", crlf({p.b.path("upload/a.zip"), p.b.path("files/text/c.zip"), p.b.path("upload/b.txt")}));
  auto r = p.upload("-", {"@" + p.b.path("list.txt")});
  EXPECT_EQ(p.sout()[1], "Foo Bar") << r.out;
  EXPECT_EQ(p.sout()[2], "b.txt") << r.out;
  EXPECT_EQ(p.b.read("work/soutfilez"), crlf({"a.zip\tFoo Bar"}));
  EXPECT_TRUE(p.b.exists("files/text/c.zip"));
  EXPECT_NE(r.out.find(p.b.path("files/text/c.zip") + ": not in the upload directory, so it cannot wait in the hold "
                                                     "queue; check it again once the check works.\n"),
            std::string::npos) << r.out;
}

// A picture gets its size in its description when it comes; checked again
// once the scanner answers, it keeps that one line as it was.
TEST(later, a_picture_checked_again_gets_its_size_once) {
  pipelineboard p;
  p.set("vprg", p.b.path("no-scanner-here"));
  std::string content = testsupport::pictures::png(1920, 1080, 8, 6);
  p.b.write("upload/shot.png", content);
  p.b.write("upload/descript.ion", "shot.png A sunset\r\n");
  auto r = p.upload("shot.png");
  ASSERT_EQ(p.sout()[1], "later") << r.out;
  p.set("vprg", "/usr/bin/clamscan");
  r = p.upload("shot.png");
  EXPECT_EQ(p.sout(), (lines{"ok", "Foo Bar", "shot.png", ""})) << r.out;
  EXPECT_EQ(p.b.read("upload/descript.ion"), "shot.png A sunset (1920x1080x16M)\r\n");
  EXPECT_EQ(p.b.read("upload/shot.png"), content);
}

// With the duplicate check on, a waiting upload lies in the upload
// directory while the index is walked; checked again, it is no duplicate
// of itself.
TEST(later, a_waiting_upload_is_no_duplicate_of_itself) {
  pipelineboard p;
  p.set("dupecheck", "both");
  p.set("vprg", p.b.path("no-scanner-here"));
  p.make_zip("upload/a.zip", {{"readme.txt", "a"}});
  auto r = p.upload("a.zip");
  ASSERT_EQ(p.sout()[1], "later") << r.out;
  r = p.kelvra({"0", "-", "dupeindex"});
  p.set("vprg", "/usr/bin/clamscan");
  r = p.upload("a.zip");
  EXPECT_EQ(p.sout(), (lines{"ok", "Foo Bar", "a.zip", ""})) << r.out;
}
