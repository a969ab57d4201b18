/*
 * Runs virus scans over temporary work directories, with the real clamscan and with small shell
 * scripts in its place, and feeds hand-built results to the helpers that judge a scan. The fixture
 * points the settings at a scratch board; a test then changes vprg or vcmdline, writes files under
 * the node's directory, and calls virusscan or scanupload. The settings have to be in place before
 * that call, as they decide which program runs and with what arguments. The result's exit code,
 * findings and counts are checked directly or passed on to unscanned.
 */
#include "base/runstate.h"
#include "config/settings.h"
#include "support/inprocess.h"
#include "upload/virusscan.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {
using testsupport::eicar;

struct scancase : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.vprg = "/usr/bin/clamscan";
    b.write("db/eicar.hdb", testsupport::eicar_hdb);
    // The -d option ties the verdicts to the small database written above, not to whatever
    // databases the machine has installed. The placeholder %f becomes the node's work directory.
    settings.vcmdline = "--no-summary -i -r -d " + b.path("db/eicar.hdb") + " %f";
  }
  // A scanner that writes its current directory and its arguments, one a
  // line, into args.txt and ends with exit code 3.
  void recordingscanner() {
    // The single > truncates args.txt, so each run starts afresh; the loop then appends. The
    // quoted "$@" keeps an argument with blanks on one line and prints an empty one as an empty
    // line. Code 3 differs from clamscan's own 0, 1 and 2, so seeing it proves that the script
    // ran.
    b.write("bin/scan", "#!/bin/sh\npwd > " + b.path("args.txt") +
                            "\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " +
                            b.path("args.txt") + "\nexit 3\n");
    // Without the execute bit the script could not be started at all.
    std::filesystem::permissions(b.path("bin/scan"), std::filesystem::perms::owner_all);
    settings.vprg = b.path("bin/scan");
  }
  // The first entry is the directory the scanner ran in, the arguments follow. An empty line is
  // kept as an empty string, so an empty argument is not lost.
  std::vector<std::string> recorded() {
    std::vector<std::string> lines;
    std::string text = b.read("args.txt"), line;
    for (char c : text) {
      if (c == '\n') lines.push_back(line), line.clear();
      else line += c;
    }
    return lines;
  }
};
} // namespace

TEST_F(scancase, clamscan_finds_the_test_virus) {
  b.write("tmp/5/sub/eicar.com", eicar);
  b.write("tmp/5/readme.txt", "clean\r\n");
  // A cut or altered sample would not match its signature, so the test stops here instead of
  // blaming the scan.
  ASSERT_EQ(b.read("tmp/5/sub/eicar.com").size(), 68u);
  // clamscan ends with 1 when it found a virus, 0 when it found none and 2 on an error.
  EXPECT_EQ(virusscan(5).rc, 1);
}

TEST_F(scancase, clamscan_passes_a_clean_directory) {
  b.write("tmp/6/readme.txt", "clean\r\n");
  b.write("tmp/5/sub/eicar.com", eicar); // another node's directory is not scanned
  EXPECT_EQ(virusscan(6).rc, 0);
}

TEST_F(scancase, clamscan_with_a_string_database) {
  std::string hex;
  // Two hex digits a byte, the high half first: 'A' is 0x41 and gives "41". The unsigned char
  // keeps the shifted index from going negative for bytes above 0x7f.
  for (unsigned char c : eicar) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
  // The fields are name, target type, offset and hex pattern. Type 0 is any file and * any offset,
  // so the pattern also matches behind the "prefix " in inside.txt.
  b.write("db/eicar.ndb", "Eicar-Test-NDB:0:*:" + hex + "\n");
  settings.vcmdline = "--no-summary -i -r -d " + b.path("db/eicar.ndb") + " %f";
  b.write("tmp/5/inside.txt", "prefix " + eicar + " suffix");
  EXPECT_EQ(virusscan(5).rc, 1);
}

TEST_F(scancase, a_scanner_that_cannot_be_started_gives_127) {
  b.write("tmp/5/a.txt", "clean");
  settings.vprg = b.path("bin/noscanner");
  EXPECT_EQ(virusscan(5).rc, 127);
  settings.vprg = "";
  EXPECT_EQ(virusscan(5).rc, 127);
}

TEST_F(scancase, the_scanner_gets_the_work_directory_and_the_split_arguments) {
  recordingscanner();
  b.mkdir("tmp/5");
  std::string wd = b.path("tmp/5");
  // Only the first %f is replaced; a second one reaches the scanner as it stands. A line without
  // %f gets no directory added.
  struct { std::string vcmdline; std::vector<std::string> args; } cases[] = {
      {"/s %f /nomem", {"/s", wd, "/nomem"}},
      {"-r %f %f", {"-r", wd, "%f"}},
      {"  -a   \"two words\"\t%f  ", {"-a", "two words", wd}},
      {"--log=\"a b\".txt \"\" %f", {"--log=a b.txt", "", wd}},
      {"--no-placeholder", {"--no-placeholder"}},
      {"", {}},
  };
  for (auto &c : cases) {
    settings.vcmdline = c.vcmdline;
    EXPECT_EQ(virusscan(5).rc, 3) << c.vcmdline;
    // The scanner runs in the test process's own current directory, not in the work directory it
    // is given.
    std::vector<std::string> want{std::filesystem::current_path().string()};
    want.insert(want.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(recorded(), want) << c.vcmdline;
  }
}

TEST_F(scancase, a_quoted_placeholder_keeps_a_directory_with_blanks_whole) {
  recordingscanner();
  settings.tmpdir = b.path("my tmp");
  b.mkdir("my tmp/5");
  settings.vcmdline = "-r \"%f\"";
  EXPECT_EQ(virusscan(5).rc, 3);
  auto got = recorded();
  // Three entries: the current directory, -r and the work directory. Had the blank split the path
  // there would be four, and the assertion also guards got[2] below.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], b.path("my tmp/5"));
}

TEST_F(scancase, the_command_line_is_never_cut) {
  recordingscanner();
  b.mkdir("tmp/5");
  settings.vcmdline = std::string(300, 'x') + " %f";
  (void)virusscan(5);
  EXPECT_EQ(recorded(), (std::vector<std::string>{std::filesystem::current_path().string(),
                                                  std::string(300, 'x'), b.path("tmp/5")}));
}

TEST_F(scancase, debug_lines_show_what_runs_and_its_exit_code) {
  b.write("tmp/5/a.txt", "clean");
  runstate.verbose = true;
  // The quotes around the database path are absent from the expected output: the line is printed
  // from the split arguments, and quotes are put back only where one is empty or holds a blank, as
  // the second run shows. With no -i here, clamscan also prints its OK line for a file without
  // findings.
  settings.vcmdline = "--no-summary -d \"" + b.path("db/eicar.hdb") + "\" %f";
  testing::internal::CaptureStdout();
  EXPECT_EQ(virusscan(5).rc, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "** dbg: executing virus scanner node#5\n"
            "executing scan: /usr/bin/clamscan --no-summary -d " + b.path("db/eicar.hdb") + " " +
                b.path("tmp/5") + "\n" +
            // The scanner shares our standard output, in order.
            b.path("tmp/5/a.txt") + ": OK\n"
            "errorlevel:0\n");
  recordingscanner();
  settings.vcmdline = "-x \"a b\" \"\"";
  testing::internal::CaptureStdout();
  (void)virusscan(7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "** dbg: executing virus scanner node#7\n"
            "executing scan: " + b.path("bin/scan") + " -x \"a b\" \"\"\n"
            "errorlevel:3\n");
}

// The upload is scanned as it came, in the same run as its unpacked
// files, under a name of Kelvra's: whatever it is called and wherever it
// lies, also on another file system than the work directory.
TEST_F(scancase, the_upload_is_scanned_beside_its_unpacked_files) {
  // With an error code the call does not throw where /dev/shm is absent; it returns false and the
  // case on the other file system is skipped. The process id keeps parallel runs apart.
  std::error_code ec;
  std::string shm = "/dev/shm/kelvra-scan-" + std::to_string(::getpid());
  bool othersystem = std::filesystem::create_directory(shm, ec);
  // A name with a leading dash would be taken for an option if it reached the scanner's command
  // line as it is.
  struct { std::string dir, name; } cases[] = {
      {b.path("up"), "-rf.zip"}, {b.path("up"), "--help"}, {shm, "bad.com"},
  };
  for (auto &c : cases) {
    if (c.dir == shm && !othersystem) continue;
    std::string upload = c.dir + "/" + c.name;
    std::filesystem::create_directories(c.dir);
    { std::ofstream(upload) << eicar; }
    b.write("tmp/5/inner/eicar.com", eicar); // as an unpack left it
    // This takes the name the upload would be scanned under, so scanupload has to choose another
    // and leave this file's content alone.
    b.write("tmp/5/kelvra-upload", "an unpacked file of the stand-in's name");
    scanresult r = scanupload(5, upload, c.name);
    EXPECT_EQ(r.rc, 1) << c.name;
    std::vector<std::string> found = r.found;
    // The order in which the scanner walks a directory is not fixed, so the findings are sorted
    // before they are compared.
    std::sort(found.begin(), found.end());
    // The upload is reported under the name passed in, not the one it was scanned under, and
    // unpacked files by their path below the work directory. ClamAV adds UNOFFICIAL to signatures
    // from databases that are not its own.
    EXPECT_EQ(found, (std::vector<std::string>{c.name + ": Eicar-Test-Signature.UNOFFICIAL FOUND",
                                               "inner/eicar.com: Eicar-Test-Signature.UNOFFICIAL FOUND"}))
        << c.name;
    EXPECT_EQ(testsupport::readfile(upload), eicar);
    EXPECT_EQ(b.read("tmp/5/kelvra-upload"), "an unpacked file of the stand-in's name");
    EXPECT_FALSE(b.exists("tmp/5/kelvra-upload1")) << c.name; // the stand-in is gone
    std::filesystem::remove_all(b.path("tmp/5"));
    std::filesystem::remove(upload);
  }
  std::filesystem::remove_all(shm, ec);
}

TEST(scanfindings, only_files_past_the_limits_are_not_a_virus) {
  // The exit code is 1 in each case, so the findings alone decide: one real signature among them
  // gives false, and so does an empty list.
  struct { std::vector<std::string> found; bool limits; } cases[] = {
      {{"a.7z: Heuristics.Limits.Exceeded.MaxFileSize FOUND"}, true},
      {{"a.7z: Heuristics.Limits.Exceeded.MaxFileSize FOUND", "b.com: Eicar-Test-Signature FOUND"}, false},
      {{"b.com: Eicar-Test-Signature FOUND"}, false},
      // An entry named to look like a limits finding still holds a virus.
      {{"a: Heuristics.Limits.Exceeded.MaxFileSize: Eicar-Test-Signature FOUND"}, false},
      {{"Heuristics.Limits.Exceeded.MaxScanSize FOUND"}, true}, // a re-scan's line
      {{}, false},
  };
  for (auto &c : cases) {
    scanresult r;
    r.rc = 1;
    r.found = c.found;
    EXPECT_EQ(onlylimits(r), c.limits) << c.found.size();
  }
}

TEST(splitargs, splits_at_blanks_and_keeps_quoted_groups) {
  // Quotes group but do not separate: x"a b"y is the single argument "xa by". An empty pair still
  // makes an argument, while blanks alone make none, and an unclosed quote runs to the end of the
  // line.
  struct { std::string line; std::vector<std::string> args; } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a", {"a"}},
      {" a  b\t\tc ", {"a", "b", "c"}},
      {"\"a  b\" c", {"a  b", "c"}},
      {"x\"a b\"y z", {"xa by", "z"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"unterminated group", {"unterminated group"}},
  };
  for (auto &c : cases) EXPECT_EQ(splitargs(c.line), c.args) << c.line;
}

namespace {
// levels(2) gives "d/d/"; the closing slash lets a file name follow directly, and levels(0) is
// empty.
std::string levels(int n) {
  std::string p;
  for (int i = 0; i < n; ++i) p += "d/";
  return p;
}
} // namespace

// The scanner's own count against the files it was given (the upload and
// every unpacked file holding a byte; an empty file and a link are not
// read), with the real clamscan: 14 directories deep is as far as its
// default reaches, which the case without a count relies on.
TEST_F(scancase, a_scan_passes_only_when_it_covered_every_file_it_was_given) {
  const std::string db = " -i -d " + b.path("db/eicar.hdb") + " %f";
  // Four files are given each time: the upload, readme.txt, more.txt and eicar.com. With a limit
  // of 20 and the virus 30 deep, three are scanned and the exit code is 0, so the code alone would
  // pass an infected upload. A scanned value of -1 means the report held no count.
  struct {
    const char *what;
    std::string options;
    int depth;
    int32_t rc;
    int64_t given, scanned;
    std::string why; // the start of unscanned's answer; empty for none
  } cases[] = {
      {"a count that covers all", "-r --max-dir-recursion=1000", 40, 1, 4, 4, ""},
      {"a count short of a file past the limit", "-r --max-dir-recursion=20", 30, 0, 4, 3,
       "The virus scanner did not scan 1 of the 4 files it was given (its report counts 3)."},
      {"a line without -r: the top files alone", "", 1, 0, 4, 2,
       "The virus scanner did not scan 2 of the 4 files it was given (its report counts 2)."},
      {"no count, all within the default reach", "-r --no-summary", 14, 1, 4, -1, ""},
      {"no count, one past the default reach", "-r --no-summary", 15, 0, 4, -1,
       "The virus scanner reports no count of the files it scanned, and 1 of the 4 files lie more than 14 directories"},
  };
  for (auto &c : cases) {
    settings.vcmdline = c.options + db;
    b.write("up/game.zip", "PK\x05\x06 not a virus");
    b.write("tmp/5/readme.txt", "clean\r\n");
    b.write("tmp/5/sub/more.txt", "clean\r\n");
    b.write("tmp/5/empty.txt", "");
    std::filesystem::create_symlink("readme.txt", b.path("tmp/5/link.txt"));
    b.write("tmp/5/" + levels(c.depth) + "eicar.com", eicar);
    scanresult r = scanupload(5, b.path("up/game.zip"), "game.zip");
    EXPECT_EQ(r.rc, c.rc) << c.what;
    EXPECT_EQ(r.given, c.given) << c.what;
    EXPECT_EQ(r.scanned, c.scanned) << c.what;
    EXPECT_TRUE(r.counted) << c.what;
    std::string why = unscanned(r);
    // Any text starts with the empty string, so the cases that expect no complaint need a
    // comparison of their own.
    if (c.why.empty()) {
      EXPECT_EQ(why, "") << c.what;
    }
    else EXPECT_TRUE(why.starts_with(c.why)) << c.what << ": " << why;
    // Left in place, this case's eicar.com would add to the next one's count, and making the link
    // again would throw.
    std::filesystem::remove_all(b.path("tmp/5"));
  }
}

TEST(scanfindings, a_tree_that_could_not_be_counted_is_not_taken_as_scanned) {
  scanresult r;
  r.given = 3;
  r.scanned = 3;
  // The two numbers agree, yet that is not enough: a given figure counts only once the tree was
  // counted to its end.
  EXPECT_NE(unscanned(r), ""); // counted stays false
  r.counted = true;
  EXPECT_EQ(unscanned(r), "");
}

// An error line that names a file it was given says the scanner read the
// files and failed on one; one about itself (clamdscan that does not reach
// clamd) says it judged nothing.
TEST_F(scancase, an_error_line_on_a_file_is_told_from_one_of_the_scanner) {
  // In the script $1 is the work directory. The exit code is 2 for each line, so only the text can
  // tell them apart: it takes both an error and the path of a given file, and the OK line has just
  // the path.
  struct { const char *line; bool onfile; } cases[] = {
      {"\"$1\"/readme.txt: Access denied. ERROR", true},
      {"ERROR: Could not connect to clamd on LocalSocket /nowhere/clamd.sock: No such file or directory", false},
      {"\"$1\"/readme.txt: OK", false},
  };
  for (auto &c : cases) {
    b.write("bin/scan", std::string("#!/bin/sh\necho ") + c.line + "\nexit 2\n");
    std::filesystem::permissions(b.path("bin/scan"), std::filesystem::perms::owner_all);
    settings.vprg = b.path("bin/scan");
    settings.vcmdline = "%f";
    b.write("tmp/5/readme.txt", "clean\r\n");
    scanresult r = virusscan(5);
    EXPECT_EQ(r.rc, 2) << c.line;
    EXPECT_EQ(r.fileerror, c.onfile) << c.line;
  }
}

// The re-scan's signatures: clamscan's version line tells no database
// version for a database given by -d, so that file's size and time do, in
// every way the option may be written.
TEST_F(scancase, the_signatures_change_with_the_size_or_time_of_a_database_given_by_d) {
  std::string db = b.path("db/eicar.hdb");
  for (const std::string &option : {"-d " + db, "-d" + db, "--database=" + db, "--database " + db}) {
    // Puts back the original content, as the round before left the file grown and with an old
    // time.
    b.write("db/eicar.hdb", testsupport::eicar_hdb);
    settings.vcmdline = "--no-summary -i " + option + " \"%f\"";
    std::string why, first = signatureversion(why);
    ASSERT_TRUE(first.starts_with("ClamAV ")) << option << ": " << why;
    // With the database untouched the answer has to repeat, or the differences below would prove
    // nothing.
    EXPECT_EQ(signatureversion(why), first) << option;
    b.write("db/eicar.hdb", testsupport::eicar_hdb + "00000000000000000000000000000000:1:Another\n");
    std::string grown = signatureversion(why);
    EXPECT_NE(grown, first) << option;
    // The size stays as it was after the growth, so only the time can change the answer here. A
    // fixed time far in the past cannot equal that of a file just written.
    struct timespec ts[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, db.c_str(), ts, 0);
    EXPECT_NE(signatureversion(why), grown) << option;
  }
}

TEST_F(scancase, without_a_version_line_there_are_no_signatures_to_judge_with) {
  // The script sends all it has to say to args.txt, so nothing on its standard output can serve as
  // a version line.
  recordingscanner();
  std::string why;
  EXPECT_EQ(signatureversion(why), "");
  EXPECT_NE(why.find("did not tell its version"), std::string::npos) << why;
}
