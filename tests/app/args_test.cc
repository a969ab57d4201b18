#include "app/args.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "platform/dirs.h"
#include "support/board.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <random>
#include <regex>
#include <unistd.h>

using testsupport::run_kelvra;
using testsupport::tempboard;

namespace {
// Standard output of a program run by the shell; the words hold no blank.
std::string outputof(const std::vector<std::string> &argv) {
  std::string cmd, out;
  // The words go to the shell unquoted, so a quote or dollar sign would be interpreted too; pass
  // plain words and paths.
  for (const std::string &a : argv) cmd += a + " ";
  // Standard error is thrown away, so a command that merely complains yields an empty string; the
  // version test uses this to learn whether git knows the source tree.
  std::FILE *p = popen((cmd + "2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

std::string first_line(const std::string &out) { return out.substr(0, out.find('\n')); }

// A board whose configuration works for every mode the frame dispatches.
struct framefixture : ::testing::Test {
  tempboard b;
  void SetUp() override { b.config(testsupport::basic_config()); }
  testsupport::runresult run(const std::vector<std::string> &args) {
    return run_kelvra(args, b.root());
  }
};
} // namespace

TEST(banner, no_arguments_print_banner_notice_and_usage_with_status_42) {
  auto r = run_kelvra({}, "");
  EXPECT_EQ(r.status, 42);
  std::vector<std::string> got;
  size_t i = 0;
  while (i < r.out.size()) {
    size_t j = r.out.find('\n', i);
    got.push_back(r.out.substr(i, j - i));
    i = j + 1;
  }
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], "Kelvra v1.0. Sun Jul  7 12:13:44 utc 1996. bld:574.");
  EXPECT_FALSE(got[1].empty()); // the notice line
  EXPECT_EQ(got[2], "");
  EXPECT_EQ(got[3], "Usage: kelvra <node> <filename> [<option> <command>]");
  EXPECT_NE(r.out.find("\n  nmmgr <node>          Nodemessage manager\n"), std::string::npos);
  EXPECT_NE(r.out.find("  @<filelist>           Scan files listed in text file. \n"), std::string::npos);
  EXPECT_EQ(got.back(), "  kelvra --help | -h       this text;  kelvra --version | -V   the version");
  EXPECT_EQ(got.size(), 29u);
}

// Every mode's word has its line, the index of the board's files too, and
// none is shown twice.
TEST(banner, the_usage_shows_every_mode_once) {
  auto r = run_kelvra({"--help"}, "");
  EXPECT_NE(r.out.find("\n  dupeindex             Update the index of files the dupecheck looks up.\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  buildcfg              Build configuration file for BBBS script and create\n"
                       "                        necessary directories.\n"),
            std::string::npos) << r.out;
  for (const char *word : {"checkcfg", "nmmgr", "login", "logout", "no", "ask", "ansdaemon", "buildcfg", "dupeindex", "rescan",
                           "conv=", "sconf=", "wait", "@", "-d", "--verbose"}) {
    std::string line = std::string("\n  ") + word;
    size_t at = r.out.find(line + " ");
    if (at == std::string::npos) at = r.out.find(line + "<");
    EXPECT_NE(at, std::string::npos) << word << "\n" << r.out;
    EXPECT_EQ(r.out.find(line + " ", at + 1), std::string::npos) << word << "\n" << r.out;
  }
}

TEST(banner, one_argument_prints_the_usage_without_notice) {
  auto r = run_kelvra({"5"}, "");
  EXPECT_EQ(r.status, 42);
  EXPECT_EQ(r.out.substr(0, r.out.find("\n\nUsage")), "Kelvra v1.0. Sun Jul  7 12:13:44 utc 1996. bld:574.");
}

TEST_F(framefixture, node_numbers_above_250_or_not_numbers_are_refused) {
  struct { const char *node; bool ok; } cases[] = {
      {"251", false}, {"x", false}, {"5x", false}, {"", false}, {"99999999999", false},
      {"250", true}, {"0", true}, {"-3", true},
  };
  for (auto &c : cases) {
    auto r = run({c.node, "file.zip"});
    // An accepted node shows itself by a later failure: the run gets as far as the upload and ends
    // with exit_crash. 5x is refused although it begins with a digit.
    if (c.ok) {
      EXPECT_EQ(r.status, exit_crash) << c.node << r.out; // file.zip is missing
      EXPECT_EQ(r.out.find("Invalid nodenumber."), std::string::npos) << c.node;
    } else {
      EXPECT_EQ(r.status, 42) << c.node;
      EXPECT_NE(r.out.find("Invalid nodenumber.\n"), std::string::npos) << c.node;
    }
  }
}

TEST_F(framefixture, first_line_is_only_the_version_with_a_third_argument) {
  EXPECT_EQ(first_line(run({"5", "f.zip"}).out), "Kelvra v1.0. Sun Jul  7 12:13:44 utc 1996. bld:574.");
  EXPECT_EQ(first_line(run({"5", "f.zip", "--verbose"}).out), "Kelvra v1.0");
}

// A usage error ends as every other one does: with 42, so the script or
// the SysOp sees that nothing was sent and no console ran.
TEST_F(framefixture, usage_errors_of_no_and_nmmgr_end_with_status_42) {
  struct { std::vector<std::string> args; const char *line; } cases[] = {
      {{"5", "-", "no", "7"}, "Usage: kelvra <node> <filename> no <to_node> <msg>"},
      {{"5", "-", "no"}, "Usage: kelvra <node> <filename> no <to_node> <msg>"},
      {{"0", "-", "nmmgr"}, "Usage: kelvra 0 - nmmgr <node>"},
      {{"0", "-", "nmmgr", "x"}, "Usage: kelvra 0 - nmmgr <node>"},
      {{"0", "-", "nmmgr", "0"}, "Usage: kelvra 0 - nmmgr <node>"},
  };
  for (auto &c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 42) << r.out;
    EXPECT_NE(r.out.find(std::string(c.line) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("nmmgr running"), std::string::npos) << r.out;
  }
}

TEST_F(framefixture, modes_follow_their_precedence) {
  // In the first case ansdaemon comes before nmmgr on the command line, yet the nmmgr console must
  // be what runs.
  struct { std::vector<std::string> args; const char *shows; } cases[] = {
      {{"5", "-", "ansdaemon", "nmmgr", "3"}, "nmmgr running on node: 3\n"},
      {{"0", "-", "nmmgr", "9"}, "nmmgr running on node: 9\n"}, // the bot's node
  };
  for (auto &c : cases) {
    auto r = run(c.args); // the console ends at the end of its input
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.shows << "\n" << r.out;
  }
}

// A word given beside the mode that runs tells the lower layers nothing:
// the console's end is no daemon's.
TEST_F(framefixture, the_end_of_the_mode_that_runs_is_its_own) {
  auto r = run({"0", "-", "ansdaemon", "nmmgr", "3", "--verbose"}); // the console ends at the end of its input
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("nmmgr running on node: 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("** dbg: quitting.. have a nice day..\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("daemon killed abnormally."), std::string::npos) << r.out;
}

// The console of a node the board does not have is refused: 300 would
// otherwise open node 44 (its low 8 bits), 4 a node past nodes=3.
TEST_F(framefixture, nmmgr_refuses_nodes_the_board_does_not_have) {
  // 300 and -1 fall outside 1 to 250 and get the general text; 4 is inside that range but past the
  // board's three nodes, so its line names those and the bot's 9.
  struct { const char *node, *line; } cases[] = {
      {"300", "nmmgr: node 300 is not a node of this board (1 to 250). Refused.\n"},
      {"-1", "nmmgr: node -1 is not a node of this board (1 to 250). Refused.\n"},
      {"4", "nmmgr: node 4 is not a node of this board (1 to 3 or the bot's 9). Refused.\n"},
  };
  for (auto &c : cases) {
    auto r = run({"0", "-", "nmmgr", c.node});
    EXPECT_EQ(r.status, 42) << c.node;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("nmmgr running"), std::string::npos) << r.out;
  }
}

// In the node's place: the usage, named as the program was called, or the
// version with the build's date and commit; both end with 0.
TEST(banner, help_and_version_end_with_status_0) {
  tempboard b;
  std::string link = b.path("bbscheck");
  // The link gives the program a second name, so that the usage can be seen to follow the name it
  // was called by.
  ASSERT_EQ(symlink(KELVRA_BIN, link.c_str()), 0);
  for (const char *word : {"--help", "-h"}) {
    auto r = testsupport::run_kelvra({word}, "");
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_NE(r.out.find("\nUsage: kelvra <node> <filename> [<option> <command>]\n"), std::string::npos) << r.out;
    auto called = outputof({link, word});
    EXPECT_NE(called.find("\nUsage: bbscheck <node> <filename> [<option> <command>]\n"), std::string::npos) << called;
  }
  // Empty output means git is absent or the source is no repository; the commit is then not looked
  // up.
  bool git = outputof({"git", "-C", KELVRA_SOURCE_DIR, "rev-parse", "--git-dir"}).size() > 0;
  for (const char *word : {"--version", "-V"}) {
    auto r = testsupport::run_kelvra({word}, "");
    EXPECT_EQ(r.status, 0) << word;
    std::smatch m;
    // Must stop on a mismatch, as m[2], the commit, is read below. The pattern also accepts the
    // word unknown, but in a repository the lookup below rejects it, since git finds no such
    // object.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nKelvra v1\\.0 \\(build 574\\), built (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC) from commit ([0-9a-f]{12}|unknown)(-dirty)?\\.\n")))
        << r.out;
    // A commit of this tree: the one the build was made from.
    if (git) {
      EXPECT_EQ(outputof({"git", "-C", KELVRA_SOURCE_DIR, "cat-file", "-t", m[2].str()}), "commit\n") << m[2];
    }
  }
  // As the upload's name they are no request: a file may bear such a name.
  b.config(testsupport::basic_config());
  auto r = testsupport::run_kelvra({"5", "-h"}, b.root());
  EXPECT_EQ(r.out.find("Usage:"), std::string::npos) << r.out;
  EXPECT_NE(r.status, 0);
}

TEST_F(framefixture, a_relative_sconf_is_taken_from_the_current_directory) {
  b.mkdir("elsewhere");
  // From the directory elsewhere, ../sconf is the board's own sconf, and the message must show the
  // path with the .. already resolved.
  auto r = run_kelvra({"5", "-", "--verbose", "sconf=../sconf"}, b.path("elsewhere"));
  EXPECT_NE(r.out.find("reading config from file \"" + b.path("sconf") + "\"."), std::string::npos) << r.out;
}

TEST_F(framefixture, a_missing_configuration_is_named) {
  auto r = run_kelvra({"5", "-", "sconf=nothere"}, b.root());
  EXPECT_EQ(r.status, exit_configerror);
  EXPECT_NE(r.out.find(b.path("nothere") + ": no such file.\n"), std::string::npos) << r.out;
}

TEST_F(framefixture, normal_end_says_goodbye_only_when_verbose) {
  auto quiet = run({"5", "-", "login"});
  EXPECT_EQ(quiet.out.find("quitting"), std::string::npos);
  auto loud = run({"5", "-", "login", "--verbose"});
  EXPECT_NE(loud.out.find("** dbg: quitting.. have a nice day..\n"), std::string::npos);
  // Its q key comes from standard input.
  auto daemon = run_kelvra({"5", "-", "ansdaemon", "--verbose"}, b.root(), "q");
  EXPECT_NE(daemon.out.find("daemon killed abnormally.\n"), std::string::npos);
}

TEST_F(framefixture, random_arguments_never_end_outside_the_usual_statuses) {
  // The fixed seed gives the same random words on every run of the test, so a failure can be
  // repeated.
  std::mt19937 rng(4242);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> args;
    int n = static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
      std::string a;
      size_t len = (rng() % 4 == 0) ? rng() % 5000 : rng() % 12;
      // Gives bytes 1 to 255; a zero byte would end the argument early.
      for (size_t k = 0; k < len; ++k) a += static_cast<char>(1 + rng() % 255);
      args.push_back(a);
    }
    // Odd rounds get a valid node and - in front, so that the random words are not refused as a
    // node. Of these, rounds 1, 5, 9 and so on also name the real configuration.
    if (round % 2) args.insert(args.begin(), {"5", "-"});
    if (round % 4 == 1) args.push_back("sconf=" + b.path("sconf"));
    auto r = run(args);
    EXPECT_TRUE(r.status == 0 || r.status == 42 || r.status == exit_configerror || r.status == exit_crash)
        << r.status << "\n" << r.out;
    // An upload named at random is missing: that, and nothing else, may end a run.
    if (r.out.find("Mulo meditation") != std::string::npos) {
      EXPECT_TRUE(r.out.find("missing file. (2 @") != std::string::npos ||
                  r.out.find("missing path. (3 @") != std::string::npos) << r.out;
    }
  }
}

namespace {
const moderow *chosen = nullptr; // by the last parse

runstaterec parsed(const std::vector<std::string> &args) {
  chosen = &parseargs(args);
  return runstate;
}

std::string chosenword() { return chosen->w.word ? chosen->w.word : "(upload check)"; }
} // namespace

TEST(parseargs, sets_the_fields_of_the_run_state) {
  std::string cwd = platform::current_dir();
  auto r = parsed({"7", "FILE.ZIP", "-d", "wait", "--verbose", "conv=ZIP", "@list.txt", "sconf=a/../b.cfg"});
  EXPECT_EQ(r.node, 7);
  EXPECT_EQ(r.user_file_name, "FILE.ZIP");
  EXPECT_TRUE(r.seekhold && r.wait && r.verbose && r.listmode);
  EXPECT_EQ(chosenword(), "conv=");
  EXPECT_FALSE(r.verbose2);
  EXPECT_EQ(r.packer_ext, "ZIP");
  EXPECT_EQ(r.filelist, cwd + "/list.txt");
  EXPECT_EQ(r.sconf, cwd + "/b.cfg");

  r = parsed({"3", "-", "no", "12", "hello", "world"});
  EXPECT_EQ(chosenword(), "no");
  EXPECT_EQ(r.to_node, "12");
  EXPECT_EQ(r.msg, "hello world ");
  EXPECT_FALSE(r.verbose); // cleared by every parse

  r = parsed({"3", "-", "--verbose2", "no", "1", std::string(100, 'm')});
  EXPECT_TRUE(r.verbose && r.verbose2);
  EXPECT_EQ(r.msg, std::string(80, 'm'));

  r = parsed({"3", std::string(400, 'f')}); // kept whole: the upload check refuses it
  EXPECT_EQ(r.user_file_name.size(), 400u);
}

// The first mode given in the order of precedence runs, and the lower
// layers are told what that one does, whatever else was given.
TEST(parseargs, the_mode_that_runs_and_its_traits) {
  struct {
    std::vector<std::string> args;
    const char *runs;
    bool uploadrun, readssin, writescomment, makesworkdir, collects, daemon;
  } cases[] = {
      {{"5", "f.zip"}, "(upload check)", true, true, true, false, false, false},
      {{"5", "f.zip", "@l", "wait", "-d"}, "(upload check)", true, true, true, false, false, false},
      {{"5", "f.zip", "conv=ZIP"}, "conv=", true, true, true, false, false, false},
      {{"5", "-", "conv=ZIP", "login"}, "login", false, true, true, false, false, false},
      {{"5", "-", "logout", "login"}, "login", false, true, true, false, false, false},
      {{"5", "-", "no", "7", "please", "login"}, "login", false, true, true, false, false, false},
      {{"5", "-", "no", "7", "hi"}, "no", false, true, true, false, false, false},
      {{"5", "-", "dupeindex", "conv=ZIP"}, "dupeindex", false, true, true, false, false, false},
      {{"5", "-", "buildcfg"}, "buildcfg", false, false, true, true, false, false},
      {{"5", "-", "ansdaemon"}, "ansdaemon", false, true, true, false, false, true},
      // The check changes nothing, and the console's end is no daemon's.
      {{"5", "-", "buildcfg", "checkcfg"}, "checkcfg", false, false, false, false, true, false},
      {{"0", "-", "ansdaemon", "nmmgr", "3"}, "nmmgr", false, true, true, false, false, false},
  };
  for (auto &c : cases) {
    runstaterec r = parsed(c.args);
    std::string what = c.args.back();
    EXPECT_EQ(chosenword(), c.runs) << what;
    EXPECT_EQ(r.traits.uploadrun, c.uploadrun) << what;
    EXPECT_EQ(r.traits.readssin, c.readssin) << what;
    EXPECT_EQ(r.traits.writescomment, c.writescomment) << what;
    EXPECT_EQ(r.traits.makesworkdir, c.makesworkdir) << what;
    EXPECT_EQ(r.traits.collects, c.collects) << what;
    EXPECT_EQ(r.traits.daemon, c.daemon) << what;
  }
}
