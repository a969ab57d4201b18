// Stops from outside at any moment of the check, end to end on many nodes
// at once: whatever the moment, the upload lies in exactly one place, and
// that place is the one sout tells the script.
#include "support/kelvrarun.h"
#include "support/picturefile.h"
#include "support/pipelineboard.h"
#include "support/waituntil.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using testsupport::pipelineboard;

namespace {
// Runs the command it is given, then sends SIGTERM to the kelvra it runs
// under as the file delayN of the board's root says (N the node, kelvra's
// first argument): "before S" before it ends itself S seconds later,
// "after S" S seconds after it ended; it ends as the command did.
std::string stopper(const pipelineboard &p) {
  return "k=$PPID\n"
         "while [ \"$(cat /proc/$k/comm)\" != kelvra ]; do k=$(cut -d' ' -f4 /proc/$k/stat); done\n"
         "node=$(tr '\\0' '\\n' < /proc/$k/cmdline | sed -n 2p)\n"
         "\"$@\"; rc=$?\n"
         "read when d < " + p.b.path("delay") + "$node\n"
         "if [ $when = before ]; then kill -TERM $k; sleep $d\n"
         "else (sleep $d; kill -TERM $k) >/dev/null 2>&1 & fi\n"
         "exit $rc\n";
}

struct stopcase {
  const char *kind;
  std::string name;      // in upload/
  std::string area;      // where its verdict puts it
  std::string verdict;   // sout line 2 when the verdict stands
};
} // namespace

// The scanner (or, for a damaged ZIP, the archive test) ends and a stop
// follows a moment later: before the verdict, during its move, or after
// it. A stop before leaves the upload where it was with "crash"; one
// during or after leaves the verdict, the file where the verdict put it.
TEST(stops, the_upload_is_where_sout_says_whenever_the_stop_comes) {
  pipelineboard p;
  p.b.write("stopper.sh", "#!/bin/sh\n" + stopper(p));
  p.sh("chmod 755 stopper.sh");
  p.scanner_script("exec " + p.b.path("stopper.sh") + " true \"$1\"\n");
  p.set("vcmdline", "%f");
  p.set_item("[arch-test]", 1, p.b.path("stopper.sh") + " unzip -tq %f");
  const std::vector<stopcase> kinds = {
      {"text", "NOTE", "files/text", "Foo Bar"},
      {"picture", "PIC", "files/pics", "Foo Bar"},
      {"damaged zip", "BAD", "unknown", "corrupt"},
  };
  const std::vector<std::string> delays = {"before 0",     "before 0",     "before 0.001", "before 0.002",
                                           "before 0.005", "before 0.01",  "after 0",      "after 0.001",
                                           "after 0.002",  "after 0.005",  "after 0.01",   "after 0.05"};
  int nodes = static_cast<int>(kinds.size() * delays.size());
  p.set("nodes", std::to_string(nodes));
  std::string cfg = p.writeconfig();
  struct placed {
    stopcase c;
    std::string file, bytes;
  };
  std::vector<placed> cases;
  std::vector<std::unique_ptr<testsupport::kelvrarun>> runs;
  for (int n = 1; n <= nodes; ++n) {
    const stopcase &k = kinds[static_cast<size_t>(n - 1) % kinds.size()];
    std::string node = std::to_string(n);
    placed c{k, k.name + node, ""};
    if (k.kind == std::string("text")) c.file += ".TXT", c.bytes = "words of node " + node + "\r\n";
    if (k.kind == std::string("picture")) c.file += ".GIF", c.bytes = testsupport::pictures::gif("GIF89a", 64, n, 0xF7);
    if (k.kind == std::string("damaged zip")) {
      c.file += ".ZIP";
      p.make_zip("upload/" + c.file, {{"readme.txt", std::string(4000, 'x') + node}});
      p.damage("upload/" + c.file);
      c.bytes = p.b.read("upload/" + c.file);
    }
    p.b.write("upload/" + c.file, c.bytes);
    p.b.write("delay" + node, delays[static_cast<size_t>(n - 1) / kinds.size()] + "\n");
    p.b.write("work/sin" + node, "Foo Bar\r\n1\r\n");
    p.b.write("work/srun" + node, "run\r\n");
    cases.push_back(c);
  }
  for (int n = 1; n <= nodes; ++n)
    runs.push_back(std::make_unique<testsupport::kelvrarun>(
        std::vector<std::string>{std::to_string(n), cases[static_cast<size_t>(n - 1)].file, "sconf=" + cfg}, p.b.root()));
  int stood = 0, unjudged = 0;
  for (int n = 1; n <= nodes; ++n) {
    const placed &c = cases[static_cast<size_t>(n - 1)];
    std::string what = std::string(c.c.kind) + " on node " + std::to_string(n);
    int status = runs[static_cast<size_t>(n - 1)]->wait();
    std::string out = runs[static_cast<size_t>(n - 1)]->output();
    std::vector<std::string> sout = p.sout(n);
    EXPECT_EQ(p.b.read("work/srun" + std::to_string(n)), "-\r\n") << what;
    bool inupload = p.b.exists("upload/" + c.file), inarea = p.b.exists(c.c.area + "/" + c.file);
    if (sout[0] == "crash") {
      ++unjudged;
      EXPECT_EQ(status, 128 + SIGTERM) << what << out;
      EXPECT_TRUE(inupload && !inarea) << what << out;
      EXPECT_EQ(p.b.read("upload/" + c.file), c.bytes) << what;
    } else {
      ++stood;
      EXPECT_EQ(status, 0) << what << out;
      EXPECT_EQ(sout[0], "ok") << what;
      EXPECT_EQ(sout[1], c.c.verdict) << what << out;
      EXPECT_TRUE(inarea && !inupload) << what << out;
    }
  }
  // Both ends were seen, or the delays tried no moment of interest.
  EXPECT_GT(stood, 0);
  EXPECT_GT(unjudged, 0);
}
