// The layout of the configuration file checked against the names the
// reader knows: unknown keys warn, naming the nearest known one; what would
// lose lines or cut them stops the run.
#include "base/stop.h"
#include "config/cfgcheck.h"
#include "support/board.h"
#include "support/kelvrarun.h"

#include <gtest/gtest.h>

using testsupport::occurrences;
using testsupport::run_kelvra;
using testsupport::tempboard;

namespace {
// basic_config() with extra lines at the end of [main] (before [suser])
// and extra text at the end; run as the bot's log-in, which reads the whole
// configuration and ends without a board.
testsupport::runresult runwith(tempboard &b, const std::string &inmain, const std::string &after = "") {
  std::string c = testsupport::basic_config();
  testsupport::replace_all(c, "[suser]\n", inmain + "[suser]\n");
  b.write("tmp/sin5", "U\r\n-\r\n");
  b.config(c + after);
  return run_kelvra({"5", "-", "login"}, b.root());
}
const char *const loggedin = "--> Run BBBS before running Kelvra."; // the log-in, without a board
} // namespace

TEST(cfg_nearest, takes_the_fewest_edits_without_regard_to_case) {
  EXPECT_EQ(cfg_nearest("verdictlg=", {"verdictlog=", "vprg=", "nodes="}), "verdictlog=");
  EXPECT_EQ(cfg_nearest("[unpak-all]", {"[pack-all]", "[unpack-all]", "[main]"}), "[unpack-all]");
  EXPECT_EQ(cfg_nearest("TMPDIR=", {"bbsdir=", "tmpdir="}), "tmpdir=");
  EXPECT_EQ(cfg_nearest("x", {}), "");
}

// Each goes on with its default and says so once, naming the line.
TEST(cfg_checklayout, unknown_keys_warn_once_with_their_line_and_nearest_name) {
  struct { std::string line, says; } cases[] = {
      {"verdictlg=/tmp/v.log", ":15: unknown key verdictlg= in [main]; ignored; nearest known: verdictlog=.\n"},
      {"unpacklimt=100", ":15: unknown key unpacklimt= in [main]; ignored; nearest known: unpacklimit=.\n"},
      {"runlimit = 60", ":15: \"runlimit = 60\": no blank may stand before a key or around its \"=\"; ignored; "
                        "nearest known: runlimit=.\n"},
      {" checkfile=yes", ":15: \" checkfile=yes\": no blank may stand before a key or around its \"=\"; ignored; "
                         "nearest known: checkfile=.\n"},
      {"dossleep=20", ":15: dossleep= belongs in [suser], not in [main]; ignored.\n"},
      {"just words", ":15: \"just words\" in [main] is no key=value line; ignored.\n"},
  };
  for (auto &c : cases) {
    tempboard b;
    auto r = runwith(b, c.line + "\n");
    EXPECT_EQ(r.status, 0) << c.line << "\n" << r.out;
    EXPECT_EQ(occurrences(r.out, b.path("sconf") + c.says), 1u) << c.line << "\n" << r.out;
    EXPECT_NE(r.out.find(loggedin), std::string::npos) << r.out;
  }
  tempboard b;
  std::string c = "stray line\n" + testsupport::basic_config();
  b.write("tmp/sin5", "U\r\n-\r\n");
  b.config(c);
  auto r = run_kelvra({"5", "-", "login"}, b.root());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(b.path("sconf") + ":1: \"stray line\" stands before the first section; ignored.\n"),
            std::string::npos) << r.out;
}

// A section the reader does not know, a second header of one it knows, or
// a line it would cut: lines that decide the check would be lost, so the
// run stops.
TEST(cfg_checklayout, lost_sections_and_cut_lines_stop_the_run) {
  std::string longline(300, 'x');
  struct { std::string after, says; } cases[] = {
      {"[unpak-all]\nunzip -o -q %f\n",
       ":23: unknown section [unpak-all]; none of its lines is read; nearest known: [unpack-all]. quitting.\n"},
      {"[Main]\nnestdepth=2\n", ":23: unknown section [Main]; none of its lines is read; nearest known: [main]. quitting.\n"},
      {"[main]\nnestdepth=2\n",
       ":23: [main] again: only the first [main] is read, never the lines under this one. quitting.\n"},
      {"[dudetalk-random]\n" + longline + "\n", ":24: longer than 255 characters; the reader would cut it. quitting.\n"},
      {"[af_ident]\n00 504b0304\n00 377abcaf271c\n[unpack-all]\nunzip -o -q %f\n",
       ": [unpack-all] has 1 line(s) for 2 archivers in [af_ident]; archiver 2 on reads an empty one (write - for "
       "none). quitting.\n"},
  };
  for (auto &c : cases) {
    tempboard b;
    auto r = runwith(b, "", c.after);
    EXPECT_EQ(r.status, exit_configerror) << c.after << r.out;
    EXPECT_NE(r.out.find(b.path("sconf") + c.says), std::string::npos) << c.after << "\n" << r.out;
    EXPECT_EQ(r.out.find(loggedin), std::string::npos) << r.out;
  }
}

// The misspelt section that let an infected ZIP pass: the run stops before
// it looks at the upload, tells the script, and leaves the upload alone.
TEST(cfg_checklayout, a_misspelt_section_ends_an_upload_run_unjudged) {
  tempboard b;
  b.write("up/EICAR.ZIP", "PK\x03\x04 not looked at");
  b.write("tmp/srun5", "run\r\n");
  runwith(b, "", "[af_ident]\n00 504b0304\n[af_ext]\nzip\n[unpak-all]\nunzip -o -q %f\n");
  auto r = run_kelvra({"5", "EICAR.ZIP"}, b.root());
  EXPECT_EQ(r.status, exit_configerror) << r.out;
  EXPECT_NE(r.out.find("unknown section [unpak-all]"), std::string::npos) << r.out;
  EXPECT_EQ(b.read("tmp/srun5"), "-\r\n");
  EXPECT_EQ(b.read("tmp/sout5"), "crash\r\n\r\n\r\n\r\n");
  EXPECT_EQ(b.read("up/EICAR.ZIP"), "PK\x03\x04 not looked at");
}
