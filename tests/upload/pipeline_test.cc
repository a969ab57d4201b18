// The upload check end to end: the real kelvra binary, the real zip/unzip
// and clamscan, the example configuration on a temporary board.
#include "base/stop.h"
#include "support/board.h"
#include "support/pipelineboard.h"
#include "support/rarfile.h"
#include "support/unwritable.h"

#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::lines_of;
using testsupport::pipelineboard;

namespace {
const std::vector<std::string> passed_zip_messages = {
    "Checking file integrity..", "Extracting file..", "Scanning..", "Upload passed."};

// Archivers may write only their node's directories: a stand-in records
// what it saw on descriptor 9, the file opened here, which kelvra and the
// programs it starts inherit.
struct recordfd {
  explicit recordfd(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(fd, 9);
    ::close(fd);
  }
  ~recordfd() { ::close(9); }
  recordfd(const recordfd &) = delete;
  recordfd &operator=(const recordfd &) = delete;
};
} // namespace

TEST(pipeline, a_clean_zip_passes_and_gets_the_file_and_comment) {
  pipelineboard p;
  p.make_zip("upload/CLEAN.ZIP", {{"readme.txt", "hello"}});
  auto r = p.upload("CLEAN.ZIP");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "CLEAN.ZIP", ""}));
  EXPECT_EQ(p.srun(), "-");
  EXPECT_EQ(p.messages(), passed_zip_messages);
  EXPECT_TRUE(p.b.exists("upload/CLEAN.ZIP"));
  std::string listing = p.sh("unzip -l upload/CLEAN.ZIP; unzip -z upload/CLEAN.ZIP");
  EXPECT_NE(listing.find("BBS-INFO.TXT"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Uploaded by Foo Bar to our board."), std::string::npos) << listing;
  EXPECT_TRUE(p.posted().empty());
  EXPECT_TRUE(p.b.tree("work/5").empty()); // the work directory is cleared
}

// The unpacked tree is removed beside the steps that change the archive;
// it is gone all the same when the run ends, whichever way it ends.
TEST(pipeline, a_large_unpacked_tree_is_gone_when_the_run_ends) {
  struct treecase {
    const char *what, *name, *result; // the verdict: ok or virus
  };
  for (treecase c : {treecase{"passed", "MANY.ZIP", "ok"}, {"infected", "BAD.ZIP", "virus"}}) {
    pipelineboard p;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 3000; ++i) files.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", "x"});
    if (std::string(c.result) == "virus") files.push_back({"eicar.com", testsupport::eicar});
    p.make_zip("upload/" + std::string(c.name), files);
    auto r = p.upload(c.name);
    EXPECT_EQ(r.status, 0) << c.what << r.out;
    EXPECT_TRUE(p.b.tree("work/5").empty()) << c.what;
    EXPECT_EQ(p.sout()[1], std::string(c.result) == "ok" ? "Foo Bar" : "virus") << c.what;
    if (std::string(c.result) == "ok") {
      EXPECT_NE(p.sh("unzip -l upload/MANY.ZIP").find("BBS-INFO.TXT"), std::string::npos) << c.what;
    }
  }
}

TEST(pipeline, an_infected_zip_goes_to_the_virus_directory_with_letters) {
  pipelineboard p;
  p.make_zip("upload/bad.zip", {{"eicar.com", testsupport::eicar}});
  p.b.write("upload/descript.ion", "bad.zip Cool game\r\n");
  auto r = p.upload("bad.zip");
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "virus", "SysOp", ""})) << r.out;
  auto msgs = p.messages();
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs[3], "File contains a virus. Reporting to SysOp.");
  EXPECT_FALSE(p.b.exists("upload/bad.zip"));
  EXPECT_TRUE(p.b.exists("virus/bad.zip"));
  EXPECT_EQ(p.b.read("virus/descript.ion"),
            "bad.zip Cool game@n----------------------------@nKelvra: virus inside archIive\r\n");
  auto posted = p.posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0], "1|SysOp|" + p.b.path("work/vfound-5"));
  EXPECT_EQ(posted[1], "1|Foo Bar|" + p.b.path("work/vusrmsg-5"));
  EXPECT_NE(p.b.read("work/vfound-5").find("User Foo Bar has just uploaded a virus."), std::string::npos);
}

TEST(pipeline, a_damaged_zip_is_corrupt_and_goes_to_the_unknown_directory) {
  pipelineboard p;
  p.make_zip("upload/broken.zip", {{"a.txt", std::string(5000, 'a')}});
  p.damage("upload/broken.zip");
  auto r = p.upload("broken.zip");
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "corrupt", "", ""})) << r.out;
  EXPECT_NE(r.out.find("Archive corrupted.\n"), std::string::npos);
  EXPECT_EQ(p.messages(), (std::vector<std::string>{"Checking file integrity..", "Archive is corrupted.."}));
  EXPECT_TRUE(p.b.exists("unknown/broken.zip"));
  EXPECT_FALSE(p.b.exists("upload/broken.zip"));
  ASSERT_EQ(p.posted().size(), 1u);
  EXPECT_EQ(p.posted()[0], "1|SysOp|" + p.b.path("work/scorr-5"));
  EXPECT_NE(p.b.read("unknown/descript.ion").find("Kelvra: archive is corrupted"), std::string::npos);
  EXPECT_EQ(p.srun(), "-");
}

TEST(pipeline, an_unknown_binary_is_rejected_and_moved) {
  pipelineboard p;
  p.b.write("upload/blob.bin", std::string("\x01\x02\xff\xfe", 4) + std::string(300, '\x90'));
  auto r = p.upload("blob.bin");
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "noarch", "", ""})) << r.out;
  EXPECT_NE(r.out.find("Unknown archiver type.\n"), std::string::npos);
  EXPECT_EQ(p.messages(), (std::vector<std::string>{"Scanning..", "Sorry, I can't handle this file type."}));
  EXPECT_TRUE(p.b.exists("unknown/blob.bin"));
  ASSERT_EQ(p.posted().size(), 1u);
  EXPECT_EQ(p.posted()[0], "1|SysOp|" + p.b.path("work/smove-5"));
  EXPECT_NE(p.b.read("work/smove-5").find(p.b.path("unknown")), std::string::npos);
}

TEST(pipeline, an_unknown_binary_stays_without_moveunknownfile) {
  pipelineboard p;
  p.set("moveunknownfile", "no");
  p.b.write("upload/blob.bin", std::string(10, '\xee'));
  p.upload("blob.bin");
  EXPECT_EQ(p.sout()[1], "noarch");
  EXPECT_TRUE(p.b.exists("upload/blob.bin"));
  EXPECT_TRUE(p.posted().empty());
}

TEST(pipeline, a_text_file_is_scanned_passes_and_follows_its_move_rule) {
  pipelineboard p;
  p.b.write("upload/NOTES.TXT", "plain text\r\n");
  p.b.write("upload/descript.ion", "notes.txt My notes\r\n");
  p.upload("NOTES.TXT");
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "NOTES.TXT", ""}));
  EXPECT_EQ(p.messages(), (std::vector<std::string>{"Scanning..", "Upload passed."}));
  EXPECT_TRUE(p.b.exists("files/text/NOTES.TXT"));
  EXPECT_FALSE(p.b.exists("upload/NOTES.TXT"));
  EXPECT_EQ(p.b.read("files/text/descript.ion"), "NOTES.TXT My notes\r\n");
}

TEST(pipeline, pictures_pass_only_when_they_are_described) {
  const std::string gif = std::string("GIF89a\x80\x02\xe0\x01\xf7", 11) + std::string(100, '\xaa');
  {
    pipelineboard p; // .gif rule and descriptions on: LOGO.GIF matches .gif
    p.b.write("upload/LOGO.GIF", gif);
    p.upload("LOGO.GIF");
    EXPECT_EQ(p.sout()[0], "ok");
    EXPECT_EQ(p.sout()[1], "Foo Bar");
    EXPECT_TRUE(p.b.exists("files/pics/LOGO.GIF"));
    EXPECT_EQ(p.b.read("files/pics/descript.ion"), "LOGO.GIF  (640x480x256)\r\n");
  }
  {
    pipelineboard p; // no move rule, descriptions on: passes where it is
    p.set_list("[move]", {});
    p.set_list("[movedir]", {});
    p.b.write("upload/pic.gif", gif);
    p.upload("pic.gif");
    EXPECT_EQ(p.sout()[1], "Foo Bar");
    EXPECT_EQ(p.b.read("upload/descript.ion"), "pic.gif  (640x480x256)\r\n");
  }
  {
    pipelineboard p; // no move rule, no descriptions: unknown
    p.set_list("[move]", {});
    p.set_list("[movedir]", {});
    p.set("addpicturedesc", "no");
    p.b.write("upload/pic.gif", gif);
    p.upload("pic.gif");
    EXPECT_EQ(p.sout()[1], "noarch");
    EXPECT_TRUE(p.b.exists("unknown/pic.gif"));
  }
}

TEST(pipeline, with_sinmode_off_no_node_message_is_sent) {
  pipelineboard p;
  p.b.write("work/sin5", "Foo Bar\r\n-\r\n");
  p.make_zip("upload/a.zip", {{"x.txt", "x"}});
  p.upload("a.zip");
  EXPECT_EQ(p.sout()[1], "Foo Bar");
  EXPECT_FALSE(p.b.exists("work/bbbsmsg.5"));
}

// The board's script switches the caller's messages on while the run
// works (here while the scanner runs): the message after the change is
// sent, the one before is not.
TEST(pipeline, sin_rewritten_during_the_run_is_followed_by_the_next_message) {
  pipelineboard p;
  p.b.write("work/sin5", "Foo Bar\r\n-\r\n");
  // As a script does it: the new file beside, then renamed over sin.
  p.scanner_script("printf 'Foo Bar\\r\\n1\\r\\n' > " + p.b.path("work/sin5.new") + "\nmv " +
                   p.b.path("work/sin5.new") + " " + p.b.path("work/sin5") + "\nexec /usr/bin/clamscan -i -r -d " +
                   p.b.path("eicar.hdb") + " \"$@\"\n");
  p.b.write("upload/a.txt", "Just text.\r\n");
  p.upload("a.txt");
  EXPECT_EQ(p.sout()[1], "Foo Bar");
  EXPECT_EQ(p.messages(), std::vector<std::string>{"Upload passed."});
}

// A thread only where its work is: while a text upload is scanned the
// run has its main thread and the one that reports a fault, no more.
TEST(pipeline, a_text_upload_is_scanned_beside_no_thread_without_work) {
  pipelineboard p;
  p.scanner_script("ls /proc/$PPID/task | wc -l > " + p.b.path("threads") + "\nexec /usr/bin/clamscan -i -r -d " +
                   p.b.path("eicar.hdb") + " \"$@\"\n");
  p.b.write("upload/a.txt", "Just text.\r\n");
  p.upload("a.txt");
  EXPECT_EQ(p.sout()[1], "Foo Bar");
#if defined(__SANITIZE_THREAD__)
  const int sanitizer = 1; // ThreadSanitizer's own thread in every process
#else
  const int sanitizer = 0;
#endif
  EXPECT_EQ(std::stoi(p.b.read("threads")), 2 + sanitizer);
}

TEST(pipeline, progress_words_come_in_their_order) {
  pipelineboard p;
  // Each stage copies sout when it runs: the test, the unpacker and the scanner.
  p.set_item("[arch-test]", 1, "cat " + p.b.path("work/sout5") + " >&9; unzip -tq %f");
  p.set_item("[unpack-all]", 1, "cat " + p.b.path("work/sout5") + " >&9; unzip -o -q %f");
  p.scanner_script("cat " + p.b.path("work/sout5") + " >&9\nexit 0\n");
  p.make_zip("upload/a.zip", {{"x.txt", "x"}});
  {
    recordfd seenfd(p.b.path("seen"));
    p.upload("a.zip");
  }
  auto seen = lines_of(p.b.read("seen"));
  // The test again once the file and the comment were added: no progress
  // word of its own.
  ASSERT_EQ(seen.size(), 16u);
  EXPECT_EQ(seen[0], "checking...");
  EXPECT_EQ(seen[4], "extracting...");
  EXPECT_EQ(seen[5], "a.zip");
  EXPECT_EQ(seen[8], "scanning...");
  EXPECT_EQ(seen[12], "scanning...");
  EXPECT_EQ(p.sout()[0], "ok");
}

TEST(pipeline, a_caller_who_turns_messages_off_during_the_scan_gets_no_more) {
  pipelineboard p;
  p.scanner_script("printf 'Foo Bar\\r\\n0\\r\\n' > " + p.b.path("work/sin5") + "\nsleep 1\nexit 0\n");
  p.make_zip("upload/a.zip", {{"x.txt", "x"}});
  auto r = p.upload("a.zip", {"--verbose"});
  EXPECT_EQ(p.messages(), (std::vector<std::string>{"Checking file integrity..", "Extracting file..", "Scanning.."}));
  EXPECT_NE(r.out.find("** dbg: thread: MODE CHANGE #0(0)"), std::string::npos) << r.out;
  EXPECT_EQ(p.sout()[1], "Foo Bar");
}

// A scan that ends with neither 0 nor verrorlevel checked nothing: the
// upload is held back as a corrupt archive is, and the letter says why.
// A scanner that failed on the files (a crash, an error after it counted
// them) may have failed for this file; the upload is held back. One that
// judged nothing waits (later_test.cc).
TEST(pipeline, an_upload_whose_scan_failed_is_held_back) {
  struct { const char *script, *reason; } cases[] = {
      {"echo 'Scanned files: 2'; exit 2\n", "The virus scanner failed on it (exit code 2)."},
      {"echo 'Scanned files: 2'; exit 3\n", "The virus scanner failed on it (exit code 3)."},
      {"kill -SEGV $$\n", "The virus scanner failed on it (exit code 139)."},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.scanner_script(c.script);
    p.make_zip("upload/a.zip", {{"x.txt", "x"}});
    std::string before = p.b.read("upload/a.zip");
    auto r = p.upload("a.zip");
    EXPECT_NE(r.out.find("** there is problem with virus scanner **\nHeld back as corrupt. " +
                         std::string(c.reason) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "corrupt", "", ""})) << c.reason;
    EXPECT_EQ(p.messages(), (std::vector<std::string>{"Checking file integrity..", "Extracting file..",
                                                      "Scanning..", "Archive is corrupted.."}));
    EXPECT_EQ(p.b.read("unknown/a.zip"), before); // nothing added to what was not checked
    EXPECT_FALSE(p.b.exists("upload/a.zip"));
    ASSERT_EQ(p.posted().size(), 1u);
    EXPECT_NE(p.b.read("work/scorr-5").find("\r\n    " + std::string(c.reason) + "\r\n"), std::string::npos)
        << p.b.read("work/scorr-5");
    EXPECT_EQ(p.srun(), "-");
  }
}

// The scanner's command line is never cut: a cut would scan another
// directory, or none, and report that as clean.
TEST(pipeline, a_long_scanner_command_line_is_used_whole) {
  pipelineboard p;
  std::string head = "--no-summary -i -r -d " + p.b.path("db/"), tail = "/eicar.hdb \"%f\"";
  size_t fill = 246 - head.size() - tail.size(); // the configured line: 246 characters
  std::string db = "db/" + std::string(fill / 2, 'd') + "/" + std::string(fill - fill / 2 - 1, 'e');
  p.b.write(db + "/eicar.hdb", testsupport::eicar_hdb);
  std::string vcmdline = "--no-summary -i -r -d " + p.b.path(db + "/eicar.hdb") + " \"%f\"";
  ASSERT_EQ(vcmdline.size(), 246u);
  p.set("vcmdline", vcmdline);
  p.make_zip("upload/bad.zip", {{"eicar.com", testsupport::eicar}});
  auto r = p.upload("bad.zip");
  EXPECT_EQ(p.sout()[1], "virus") << r.out;
}

TEST(pipeline, wait_asks_for_enter_before_a_passed_verdict_only) {
  pipelineboard p;
  p.make_zip("upload/a.zip", {{"x.txt", "x"}});
  auto r = p.upload("a.zip", {"wait"}, "\n");
  EXPECT_NE(r.out.find("Press <ENTER>..\n"), std::string::npos);
  p.b.write("upload/blob.bin", std::string(10, '\xee'));
  r = p.upload("blob.bin", {"wait"}, "\n");
  EXPECT_EQ(r.out.find("Press <ENTER>.."), std::string::npos);
}

TEST(pipeline, list_mode_skips_missing_entries_and_ends_normally) {
  pipelineboard p;
  p.make_zip("upload/one.zip", {{"x.txt", "x"}});
  p.b.write("upload/three.txt", "text");
  p.b.write("list", testsupport::crlf({p.b.path("upload/one.zip"), p.b.path("upload/two.zip"),
                                        p.b.path("upload/three.txt")}));
  auto r = p.upload("-", {"@" + p.b.path("list")});
  EXPECT_NE(r.out.find(p.b.path("upload/two.zip") + ": no such file. Skipping. #2\n"), std::string::npos) << r.out;
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "three.txt", ""}));
  EXPECT_TRUE(p.b.exists("files/text/three.txt"));
  EXPECT_EQ(p.srun(), "-");

  p.b.write("list", testsupport::crlf({p.b.path("upload/one.zip"), p.b.path("upload/gone.zip")}));
  r = p.upload("-", {"@" + p.b.path("list")});
  EXPECT_NE(r.out.find(p.b.path("upload/gone.zip") + ": no such file. Skipping. #2\n"), std::string::npos) << r.out;
  // Nothing is looked for past the last entry.
  EXPECT_EQ(r.out.find(": no such file. Skipping..#3"), std::string::npos) << r.out;
  EXPECT_EQ(p.srun(), "-");
  EXPECT_EQ(r.status, 0);
}

// A list that ends with a line end and with missing files: each missing
// entry gets its line, and nothing past the last entry is looked for.
TEST(pipeline, a_list_ending_with_missing_entries_names_only_its_own_entries) {
  pipelineboard p;
  p.b.write("upload/one.txt", "text");
  p.b.write("list", testsupport::crlf({p.b.path("upload/one.txt"), p.b.path("upload/gone1.zip"),
                                        p.b.path("upload/gone2.zip")}));
  auto r = p.upload("-", {"@" + p.b.path("list")});
  EXPECT_NE(r.out.find(p.b.path("upload/gone1.zip") + ": no such file. Skipping. #2\n" + p.b.path("upload/gone2.zip") +
                       ": no such file. Skipping..#3\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("#4"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n: no such file"), std::string::npos) << r.out;
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "one.txt", ""}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(p.srun(), "-");
}

TEST(pipeline, list_mode_stops_at_a_corrupt_entry) {
  pipelineboard p;
  p.make_zip("upload/bad.zip", {{"a.txt", std::string(5000, 'a')}});
  p.damage("upload/bad.zip");
  p.b.write("upload/after.txt", "text");
  p.b.write("list", testsupport::crlf({p.b.path("upload/bad.zip"), p.b.path("upload/after.txt")}));
  p.upload("-", {"@" + p.b.path("list")});
  EXPECT_EQ(p.sout()[1], "corrupt");
  EXPECT_TRUE(p.b.exists("upload/after.txt")); // not processed: not moved by its rule
  EXPECT_EQ(p.srun(), "-");
}

TEST(pipeline, list_mode_passes_a_clean_file_after_an_infected_one) {
  pipelineboard p;
  p.make_zip("upload/bad.zip", {{"eicar.com", testsupport::eicar}});
  p.b.write("upload/clean.txt", "text");
  p.b.write("list", testsupport::crlf({p.b.path("upload/bad.zip"), p.b.path("upload/clean.txt")}));
  p.upload("-", {"@" + p.b.path("list")});
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "clean.txt", ""}));
  EXPECT_TRUE(p.b.exists("virus/bad.zip"));
  EXPECT_TRUE(p.b.exists("files/text/clean.txt"));
  ASSERT_EQ(p.posted().size(), 1u); // in list mode the user's letter is not delivered
  EXPECT_TRUE(p.b.exists("work/vusrmsg-5"));
}

TEST(pipeline, an_infected_file_matching_a_move_rule_ends_in_the_virus_directory) {
  pipelineboard p;
  p.set_list("[move]", {".zip"});
  p.set_list("[movedir]", {p.b.path("files/zips")});
  p.b.mkdir("files/zips");
  p.make_zip("upload/bad.zip", {{"eicar.com", testsupport::eicar}});
  p.upload("bad.zip");
  EXPECT_EQ(p.sout()[1], "virus");
  EXPECT_TRUE(p.b.exists("virus/bad.zip"));
  EXPECT_FALSE(p.b.exists("files/zips/bad.zip"));
  EXPECT_FALSE(p.b.exists("upload/bad.zip"));
}

TEST(pipeline, an_upload_named_to_inject_a_command_runs_nothing_else) {
  pipelineboard p;
  for (std::string name : {"x;touch INJECTED.zip", "$(touch INJECTED).zip", "`touch INJECTED`.zip",
                           "a'b\"c d.zip", "-rf.zip"}) {
    p.make_zip("upload/" + name, {{"x.txt", "x"}});
    p.upload(name);
    EXPECT_EQ(p.sout()[1], "Foo Bar") << name;
    EXPECT_NE(p.sh("unzip -l 'upload/" + testsupport::sq(name) + "'").find("BBS-INFO.TXT"), std::string::npos) << name;
  }
  EXPECT_EQ(p.sh("find . -name 'INJECTED*'"), "");
}

// A rejected upload whose directory cannot take it (missing, a path
// through a regular file, read-only) stays where it is: its verdict, the
// SysOp's letter saying which directory failed and why, its log line.
TEST(pipeline, a_rejected_upload_whose_directory_fails_stays_with_its_verdict) {
  enum kind { unknown, corrupt, infected };
  struct { const char *key, *value; std::string file; kind what; const char *letter, *why; } cases[] = {
      {"unknowndir", "/nonexistent/dir", "blob.bin", unknown, "smove-5", "it does not exist."},
      {"unknowndir", "@ROOT@/afile/sub", "blob.bin", unknown, "smove-5", "it does not exist."},
      {"unknowndir", "/nonexistent/dir", "broken.zip", corrupt, "scorr-5", "it does not exist."},
      {"found-dir", "@ROOT@/afile", "bad.zip", infected, "vfound-5", "it is not a directory."},
      {"found-dir", "@ROOT@/locked", "bad.zip", infected, "vfound-5", "it cannot be written by this user"},
      {"unknowndir", "@ROOT@/locked", "broken.zip", corrupt, "scorr-5", "it cannot be written by this user"},
  };
  const char *words[] = {"noarch", "corrupt", "virus"};
  for (auto &c : cases) {
    pipelineboard p;
    p.set("verdictlog", p.b.path("verdicts.log"));
    p.b.write("afile", "a regular file where a directory is expected");
    p.b.mkdir("locked");
    testsupport::unwritabledir locked(p.b.path("locked"));
    if (!locked.locked()) GTEST_SKIP() << "no directory can be made unwritable here";
    std::string dir = p.rooted(c.value);
    p.set(c.key, dir);
    if (c.what == infected) p.make_zip("upload/" + c.file, {{"eicar.com", testsupport::eicar}});
    if (c.what == corrupt) {
      p.make_zip("upload/" + c.file, {{"a.txt", std::string(5000, 'a')}});
      p.damage("upload/" + c.file);
    }
    if (c.what == unknown) p.b.write("upload/" + c.file, std::string(50, '\xee'));
    std::string before = p.b.read("upload/" + c.file);
    auto r = p.upload(c.file);
    EXPECT_EQ(r.out.find("> Mulo meditation:"), std::string::npos) << r.out;
    EXPECT_EQ(p.sout()[1], words[c.what]) << c.key << c.value << r.out;
    EXPECT_EQ(p.b.read("upload/" + c.file), before) << c.key << c.value;
    std::string letter = p.b.read("work/" + std::string(c.letter));
    EXPECT_NE(letter.find("I could not move uploaded file \"" + c.file + "\" into \"" + dir + "\": " + c.why),
              std::string::npos) << letter;
    EXPECT_NE(letter.find("It stays at \"" + p.b.path("upload/" + c.file) + "\"."), std::string::npos) << letter;
    EXPECT_NE(p.b.read("verdicts.log").find("\t" + std::string(words[c.what]) + "\t" + p.b.path("upload/" + c.file)),
              std::string::npos) << p.b.read("verdicts.log");
    EXPECT_EQ(p.srun(), "-");
  }
}

// A passed file whose move rule's directory fails ends in the crash
// report, the file where it was.
TEST(pipeline, no_passed_upload_is_lost_when_its_directory_fails) {
  for (const char *value : {"/nonexistent/dir", "@ROOT@/afile/sub"}) {
    pipelineboard p;
    p.b.write("afile", "a regular file where a directory is expected");
    p.set_item("[movedir]", 1, p.rooted(value));
    p.b.write("upload/notes.txt", "some text\r\n");
    auto r = p.upload("notes.txt");
    EXPECT_NE(r.out.find("> Mulo meditation:"), std::string::npos) << r.out;
    EXPECT_EQ(p.b.read("upload/notes.txt"), "some text\r\n") << value;
    EXPECT_EQ(p.sh("find . -name notes.txt | wc -l"), "1\n") << value;
    EXPECT_EQ(p.srun(), "-");
    EXPECT_EQ(p.sout()[0], "crash");
  }
}

TEST(pipeline, a_result_file_that_cannot_be_written_ends_in_the_crash_report) {
  pipelineboard p;
  p.b.mkdir("work/s_out5"); // a directory where the result file should be
  p.b.write("upload/a.txt", "text");
  auto r = p.upload("a.txt");
  EXPECT_EQ(r.status, exit_crash);
  EXPECT_NE(r.out.find("> meditation caused by denied access to file. (5 @"), std::string::npos) << r.out;
  EXPECT_EQ(p.srun(), "-");
  EXPECT_EQ(p.sout()[0], "crash");
}

TEST(pipeline, a_missing_upload_ends_in_the_crash_report) {
  pipelineboard p;
  auto r = p.upload("none.zip");
  EXPECT_NE(r.out.find("> meditation caused by missing file. (2 @"), std::string::npos) << r.out;
  EXPECT_EQ(p.srun(), "-");
  EXPECT_EQ(p.sout()[0], "crash");
}

TEST(pipeline, an_upload_is_found_and_moved_whatever_its_case_on_disk) {
  pipelineboard p;
  p.set_list("[move]", {".zip"});
  p.set_list("[movedir]", {p.b.path("files/zips")});
  p.b.mkdir("files/zips");
  p.b.mkdir("Upload");
  p.set_list("[updir]", {p.b.path("upload")});
  p.sh("rmdir upload");
  p.make_zip("Upload/FILE.ZIP", {{"x.txt", "x"}});
  p.upload("FILE.ZIP");
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "FILE.ZIP", ""}));
  EXPECT_TRUE(p.b.exists("files/zips/FILE.ZIP"));
  EXPECT_NE(p.sh("unzip -l files/zips/FILE.ZIP").find("BBS-INFO.TXT"), std::string::npos);
  EXPECT_FALSE(p.b.exists("Upload/FILE.ZIP"));
}

// Two uploads whose names differ only in case are two files: the one named
// is checked, the other is left as it is.
TEST(pipeline, of_two_names_differing_in_case_the_one_named_is_checked) {
  pipelineboard p;
  p.make_zip("upload/file.zip", {{"readme.txt", "clean and older"}});
  std::string older = p.b.read("upload/file.zip");
  p.make_zip("upload/FILE.ZIP", {{"eicar.com", testsupport::eicar}});
  auto r = p.upload("FILE.ZIP");
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "virus", "SysOp", ""})) << r.out;
  EXPECT_TRUE(p.b.exists("virus/FILE.ZIP"));
  EXPECT_FALSE(p.b.exists("upload/FILE.ZIP"));
  EXPECT_EQ(p.b.read("upload/file.zip"), older); // no board file, no comment, not moved
}

// unzip, 7z and the LHA tools read "[a]" in a name as a pattern that also
// matches "a": whatever the upload is called, the archivers get a name
// they cannot read so, and the file they changed is the one in place.
TEST(pipeline, pattern_characters_in_a_name_never_reach_the_archivers) {
  for (std::string format : {"zip", "7z", "lzh"}) {
    std::string named = "[a]." + format, other = "a." + format;
    {
      pipelineboard p; // the infected one is named
      p.make_archive("upload/" + other, format, {{"readme.txt", "clean"}});
      std::string before = p.b.read("upload/" + other);
      p.make_archive("upload/" + named, format, {{"eicar.com", testsupport::eicar}});
      auto r = p.upload(named);
      EXPECT_EQ(p.sout()[1], "virus") << format << r.out;
      EXPECT_TRUE(p.b.exists("virus/" + named)) << format;
      EXPECT_EQ(p.b.read("upload/" + other), before) << format;
    }
    {
      pipelineboard p; // the clean one is named, and gets the board's file
      p.make_archive("upload/" + other, format, {{"eicar.com", testsupport::eicar}});
      std::string before = p.b.read("upload/" + other);
      p.make_archive("upload/" + named, format, {{"readme.txt", "clean"}});
      auto r = p.upload(named);
      EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", named, ""})) << format << r.out;
      EXPECT_NE(p.sh("7z l 'upload/" + named + "'").find("BBS-INFO.TXT"), std::string::npos) << format;
      EXPECT_EQ(p.b.read("upload/" + other), before) << format;
      EXPECT_EQ(p.b.tree("upload"), (std::vector<std::string>{named, other, "descript.ion"})) << format;
    }
  }
}

// The archivers' copies and links in tmpdir cannot be renamed or linked
// into an upload directory on another file system: they are copied.
TEST(pipeline, a_work_directory_on_another_file_system_changes_the_upload_in_place) {
  std::error_code ec;
  std::string other = "/dev/shm";
  if (!std::filesystem::is_directory(other, ec)) GTEST_SKIP() << "no second file system";
  pipelineboard p;
  std::string work = other + "/kelvra-pipeline-" + std::filesystem::path(p.b.root()).filename().string();
  std::filesystem::create_directory(work);
  p.set("tmpdir", work);
  std::ofstream(work + "/sin5") << "Foo Bar\r\n1\r\n";
  p.make_zip("upload/[a].zip", {{"readme.txt", "hello"}});
  auto r = p.upload("[a].zip");
  std::filesystem::remove_all(work, ec);
  std::string listing = p.sh("unzip -l 'upload/[[]a].zip'; unzip -z 'upload/[[]a].zip'");
  EXPECT_NE(listing.find("BBS-INFO.TXT"), std::string::npos) << listing << r.out;
  EXPECT_NE(listing.find("Uploaded by Foo Bar to our board."), std::string::npos) << listing;
  EXPECT_EQ(p.b.tree("upload"), (std::vector<std::string>{"[a].zip", "descript.ion"}));
}

// ClamAV cannot read RAR on Debian: a RAR inside the upload is unpacked
// before the scan, and a RAR inside that too.
TEST(pipeline, archives_inside_the_upload_are_unpacked_for_the_scan) {
  using testsupport::storedrar;
  std::string rar1 = storedrar({{"eicar.com", testsupport::eicar}});
  std::string rar2 = storedrar({{"readme.txt", "clean"}, {"inner.rar", rar1}});
  struct { const char *what; std::string inside; const char *depth, *verdict; } cases[] = {
      {"virus in a RAR", rar1, nullptr, "virus"},
      {"virus in a RAR in a RAR", rar2, nullptr, "virus"},
      {"clean RAR", storedrar({{"readme.txt", "clean"}}), nullptr, "Foo Bar"},
      {"two levels, one allowed", rar2, "1", "corrupt"},
      {"no level allowed", storedrar({{"readme.txt", "clean"}}), "0", "corrupt"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    if (c.depth) p.set("nestdepth", c.depth);
    p.make_zip("upload/game.zip", {{"sub/game.rar", c.inside}, {"readme.txt", "hello"}});
    auto r = p.upload("game.zip");
    EXPECT_EQ(p.sout()[1], c.verdict) << c.what << r.out;
    EXPECT_TRUE(p.b.tree("work/5").empty()) << c.what;
    if (std::string(c.verdict) == "corrupt") {
      std::string line = "It holds archives nested deeper than " + std::string(c.depth) + " levels.";
      EXPECT_NE(r.out.find("Held back as corrupt. " + line), std::string::npos) << r.out;
      EXPECT_NE(p.b.read("work/scorr-5").find(line), std::string::npos) << c.what;
      EXPECT_TRUE(p.b.exists("unknown/game.zip")) << c.what;
    }
  }
}

// The example's own lines for RAR and LHA: bsdtar and lhasa fail damaged
// archives, which 7z and jlha pass or fail regardless.
TEST(pipeline, damaged_rar_and_lzh_archives_are_corrupt) {
  std::string text;
  for (int n = 1; n <= 500; ++n) text += "line " + std::to_string(n) + "\r\n";
  struct { const char *format; bool truncate; size_t flip; } cases[] = {
      {"rar", true, 0}, {"rar", false, 30}, // cut short; a header byte changed
      {"lzh", true, 0}, {"lzh", false, 0},  // cut short; bytes in the middle changed
  };
  for (auto &c : cases) {
    pipelineboard p;
    std::string name = std::string("game.") + c.format;
    p.make_archive("upload/" + name, c.format, {{"readme.txt", text}});
    std::string bytes = p.b.read("upload/" + name);
    if (c.truncate) p.b.write("upload/" + name, bytes.substr(0, bytes.size() / 2));
    else if (c.flip) p.b.write("upload/" + name, bytes.substr(0, c.flip) + char(bytes[c.flip] ^ 0x55) + bytes.substr(c.flip + 1));
    else p.damage("upload/" + name);
    auto r = p.upload(name);
    EXPECT_EQ(p.sout()[1], "corrupt") << c.format << c.truncate << r.out;
    EXPECT_TRUE(p.b.exists("unknown/" + name)) << c.format;
  }
}

TEST(pipeline, clean_rar_and_lzh_archives_pass) {
  for (std::string format : {"rar", "lzh"}) {
    pipelineboard p;
    std::string name = "game." + format;
    p.make_archive("upload/" + name, format, {{"readme.txt", "clean"}});
    auto r = p.upload(name);
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", name, ""})) << r.out;
    EXPECT_EQ(p.b.tree("upload"), (std::vector<std::string>{"descript.ion", name})); // no NAME.bak of jlha's
    if (format == "lzh") { // the board's file under its bare name, no directory of the board
      std::string listing = p.sh("lhasa l upload/" + name); // lhasa shows a capital name in lower case
      EXPECT_NE(listing.find(" bbs-info.txt\n"), std::string::npos) << listing;
      EXPECT_EQ(listing.find(p.b.root()), std::string::npos) << listing;
      EXPECT_EQ(listing.find("kelvra/"), std::string::npos) << listing;
    }
  }
}

// clamscan stops 15 directories deep unless told otherwise.
TEST(pipeline, a_virus_deep_in_the_directories_of_an_archive_is_found) {
  pipelineboard p;
  std::string deep;
  for (int level = 0; level < 18; ++level) deep += "d" + std::to_string(level) + "/";
  p.make_zip("upload/deep.zip", {{deep + "eicar.com", testsupport::eicar}});
  auto r = p.upload("deep.zip");
  EXPECT_EQ(p.sout()[1], "virus") << r.out;
}

// Every run rewrites the upload directory's descript.ion (pictures are
// described, a moved file's line leaves) and the area's it moves into:
// many nodes at once lose no line, and no run crashes.
TEST(pipeline, uploads_on_many_nodes_at_once_keep_every_description) {
  pipelineboard p;
  const int n = 12;
  std::string lines;
  std::vector<std::pair<int, std::string>> uploads;
  for (int node = 1; node <= n; ++node) {
    std::string name = "note" + std::to_string(node) + ".txt";
    p.b.write("upload/" + name, "text of node " + std::to_string(node) + "\r\n");
    lines += name + " Notes of node " + std::to_string(node) + "\r\n";
    uploads.push_back({node, name});
  }
  p.b.write("upload/descript.ion", lines);
  auto results = p.uploads_at_once(uploads);
  for (int node = 1; node <= n; ++node) {
    EXPECT_EQ(p.sout(node), (std::vector<std::string>{"ok", "Foo Bar", uploads[node - 1].second, ""}))
        << results[node - 1].out;
    EXPECT_TRUE(p.b.exists("files/text/" + uploads[node - 1].second));
  }
  auto sorted = [](std::vector<std::string> v) { std::sort(v.begin(), v.end()); return v; };
  EXPECT_EQ(sorted(lines_of(p.b.read("files/text/descript.ion"))), sorted(lines_of(lines)));
  EXPECT_EQ(lines_of(p.b.read("upload/descript.ion")), std::vector<std::string>{}); // they left with the files
  EXPECT_EQ(p.sh("ls -A upload files/text | grep -v -e '^descript.ion$' -e '^note' -e '^$' -e ':$'"), "");
}

// The picture step writes every upload's line back as it was read, last.
// Runs doing so at once for one directory share the directory's turns:
// the run whose turn it is writes back the lines the waiting runs asked
// for (in the work directory) and they find theirs done. Every line stays,
// once, with its text; the other lines keep their order before the lines
// written back; no ask is left.
TEST(pipeline, lines_written_back_on_many_nodes_at_once_all_end_last_and_whole) {
  pipelineboard p;
  p.set("addpicturedesc", "yes");
  const int n = 30;
  std::vector<std::pair<int, std::string>> uploads;
  std::vector<std::string> others = {"first.txt Not an upload", "middle.txt Nor this", "last.txt Nor this one"};
  std::string lines = others[0] + "\r\n";
  for (int node = n; node >= 1; --node) {
    std::string name = "up" + std::to_string(node) + ".zip";
    p.make_zip("upload/" + name, {{"readme.txt", "node " + std::to_string(node)}});
    lines += name + " Upload of node " + std::to_string(node) + "\r\n";
    if (node == n / 2) lines += others[1] + "\r\n";
    uploads.push_back({node, name});
  }
  lines += others[2] + "\r\n";
  p.b.write("upload/descript.ion", lines);
  auto results = p.uploads_at_once(uploads);
  for (auto &[node, name] : uploads) EXPECT_EQ(p.sout(node)[1], "Foo Bar") << results[0].out;
  std::vector<std::string> now = lines_of(p.b.read("upload/descript.ion"));
  ASSERT_EQ(now.size(), n + others.size()) << p.b.read("upload/descript.ion");
  EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + 3), others);
  std::vector<std::string> written(now.begin() + 3, now.end()), want;
  for (auto &[node, name] : uploads) want.push_back(name + " Upload of node " + std::to_string(node));
  std::sort(written.begin(), written.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(written, want);
  EXPECT_EQ(p.sh("ls -A work/.kelvra-writeback"), "");
}

// An ask left by a run that ended before its turn is not written back by
// the next run, and goes.
TEST(pipeline, a_line_asked_by_a_run_that_ended_is_not_written_back) {
  pipelineboard p;
  p.set("addpicturedesc", "yes");
  p.make_zip("upload/new.zip", {{"readme.txt", "new"}});
  p.b.write("upload/descript.ion", "old.zip Asked by a run that ended\r\nnew.zip The upload\r\nother.zip Stays\r\n");
  struct stat d {};
  ASSERT_EQ(::stat(p.b.path("upload").c_str(), &d), 0);
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  std::string ask = "work/.kelvra-writeback/" + std::to_string(d.st_dev) + "-" + std::to_string(d.st_ino) + "-" +
                    std::to_string(ended) + ".0";
  p.b.mkdir("work/.kelvra-writeback");
  p.b.write(ask, "old.zip");
  auto r = p.upload("new.zip");
  EXPECT_EQ(p.sout()[1], "Foo Bar") << r.out;
  EXPECT_EQ(p.b.read("upload/descript.ion"),
            "old.zip Asked by a run that ended\r\nother.zip Stays\r\nnew.zip The upload\r\n");
  EXPECT_FALSE(p.b.exists(ask));
}

// ARJ working in one shared directory deletes other runs' archives: each
// node's archivers work in a directory of its own.
TEST(pipeline, arj_uploads_on_eight_nodes_at_once_all_remain_whole) {
  pipelineboard p;
  std::vector<std::pair<int, std::string>> uploads;
  for (int node = 1; node <= 8; ++node) {
    std::string name = "game" + std::to_string(node) + ".arj";
    p.make_archive("upload/" + name, "arj", {{"readme.txt", "game of node " + std::to_string(node)}});
    uploads.push_back({node, name});
  }
  auto results = p.uploads_at_once(uploads);
  for (auto &[node, name] : uploads) {
    EXPECT_EQ(p.sout(node), (std::vector<std::string>{"ok", "Foo Bar", name, ""})) << results[node - 1].out;
    std::string listing = p.sh("arj t upload/" + name + " -y && arj l upload/" + name);
    EXPECT_NE(listing.find("BBS-INFO.TXT"), std::string::npos) << name << listing;
    EXPECT_NE(listing.find("readme.txt"), std::string::npos) << name << listing;
    EXPECT_NE(listing.find("Uploaded by Foo Bar"), std::string::npos) << name << listing;
  }
  EXPECT_EQ(p.sh("ls upload | wc -l"), "9\n"); // the eight and descript.ion
}

// Names of Kelvra's own files are ordinary upload names; a description
// file is never processed as a file of its area.
TEST(pipeline, upload_names_that_clash_with_kelvras_own_files) {
  {
    pipelineboard p;
    p.b.write("upload/#desc#", "an upload of that name\r\n");
    auto r = p.upload("#desc#");
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "#desc#", ""})) << r.out;
    EXPECT_EQ(p.b.read("upload/#desc#"), "an upload of that name\r\n");
  }
  for (std::string name : {"descript.ion", "DESCRIPT.ION", "Descript.Ion"}) {
    pipelineboard p;
    std::string upload = std::string("\x01\x02 binary upload \xff", 19);
    p.b.write("upload/" + name, upload);
    p.b.write("unknown/descript.ion", "old.zip An older quarantined file\r\n");
    auto r = p.upload(name);
    EXPECT_NE(r.out.find(name + ": refused: that is the name of the board's description file.\n"),
              std::string::npos) << r.out;
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "noarch", "", ""})) << name;
    EXPECT_EQ(p.messages(), (std::vector<std::string>{"Sorry, I can't handle this file type."}));
    EXPECT_EQ(p.b.read("upload/" + name), upload) << name;
    EXPECT_EQ(p.b.read("unknown/descript.ion"), "old.zip An older quarantined file\r\n") << name;
    EXPECT_TRUE(p.posted().empty()) << name;
    EXPECT_EQ(p.srun(), "-");
  }
}

// A move keeps the file already there and gives the new one a free name,
// under which its description, the letters and sout name it.
TEST(pipeline, a_move_never_replaces_a_file_already_there) {
  {
    pipelineboard p; // a public file of the same name, in another case
    p.b.write("files/text/NOTES.TXT", "the public file");
    p.b.write("files/text/descript.ion", "NOTES.TXT The public notes\r\n");
    p.b.write("upload/notes.txt", "an overwriting attempt\r\n");
    p.b.write("upload/descript.ion", "notes.txt Better notes\r\n");
    auto r = p.upload("notes.txt");
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "notes1.txt", ""})) << r.out;
    EXPECT_EQ(p.b.read("files/text/NOTES.TXT"), "the public file");
    EXPECT_EQ(p.b.read("files/text/notes1.txt"), "an overwriting attempt\r\n");
    EXPECT_EQ(p.b.read("files/text/descript.ion"),
              "notes.txt The public notes\r\nnotes1.txt Better notes\r\n");
  }
  {
    pipelineboard p; // a second quarantined sample of the same name
    p.make_zip("upload/bad.zip", {{"eicar.com", testsupport::eicar}});
    std::string first = p.b.read("upload/bad.zip");
    p.upload("bad.zip");
    p.make_zip("upload/bad.zip", {{"eicar.com", testsupport::eicar}, {"more.txt", "more"}});
    auto r = p.upload("bad.zip");
    EXPECT_EQ(p.sout()[1], "virus") << r.out;
    EXPECT_EQ(p.b.read("virus/bad.zip").substr(0, 30), first.substr(0, 30));
    EXPECT_NE(p.sh("unzip -l virus/bad1.zip").find("more.txt"), std::string::npos);
    EXPECT_NE(p.b.read("work/vfound-5").find("\"bad1.zip\""), std::string::npos) << p.b.read("work/vfound-5");
    EXPECT_NE(p.b.read("work/vusrmsg-5").find("bad1.zip"), std::string::npos);
  }
}

// Runs that move files of one name into one directory at once each take
// a name of their own: no sample replaces another, none is lost.
TEST(pipeline, infected_uploads_of_one_name_on_eight_nodes_all_reach_found_dir) {
  pipelineboard p;
  const int n = 8;
  std::vector<std::pair<int, std::string>> uploads;
  std::vector<std::string> names = {"bad.zip"}, samples;
  for (int node = 1; node <= n; ++node) {
    std::string dir = "upload/n" + std::to_string(node), sample = "node " + std::to_string(node);
    p.make_zip(dir + "/bad.zip", {{"eicar.com", testsupport::eicar}, {"node.txt", sample}});
    uploads.push_back({node, p.b.path(dir + "/bad.zip")});
    samples.push_back(sample);
    if (node < n) names.push_back("bad" + std::to_string(node) + ".zip");
  }
  auto results = p.uploads_at_once(uploads);
  for (auto &[node, path] : uploads) {
    EXPECT_EQ(p.sout(node)[1], "virus") << results[node - 1].out;
    EXPECT_FALSE(p.b.exists("upload/n" + std::to_string(node) + "/bad.zip")) << node;
  }
  std::vector<std::string> landed = p.b.tree("virus"), found;
  landed.erase(std::remove(landed.begin(), landed.end(), "descript.ion"), landed.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(landed, names);
  for (auto &name : landed) found.push_back(p.sh("unzip -p virus/" + name + " node.txt"));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, samples); // each node's own sample, none twice
}

// Paths are never cut: long names are checked, moved and described whole.
TEST(pipeline, long_upload_names_are_used_whole) {
  for (size_t length : {204u, 250u}) {
    pipelineboard p;
    std::string name = std::string(length - 4, 'n') + ".txt";
    p.b.write("upload/" + name, "text\r\n");
    p.b.write("upload/descript.ion", name + " A long name\r\n");
    auto r = p.upload(name);
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", name, ""})) << r.out;
    EXPECT_EQ(p.b.read("files/text/" + name), "text\r\n") << length;
    EXPECT_EQ(p.b.read("files/text/descript.ion"), name + " A long name\r\n") << length;
    EXPECT_EQ(p.sh("ls files/text | wc -l"), "2\n") << length;
  }
}

// A link in the caller's hold directory may lead only into the board's own
// directories; one that leads elsewhere is refused and nothing is touched.
TEST(pipeline, a_hold_link_outside_the_board_is_refused) {
  pipelineboard p;
  p.b.write("bbs/filedirn.005", "3 " + p.b.path("hold") + " x\r\n");
  p.make_zip("secret/private.zip", {{"eicar.com", testsupport::eicar}});
  std::string before = p.b.read("secret/private.zip");
  p.b.write("hold/LINK.ZIP", "tiny");
  p.b.write("hold/descript.ion", "link.zip See @l" + p.b.path("secret/private.zip") + "\r\n");
  auto r = p.upload("LINK.ZIP", {"-d"});
  EXPECT_NE(r.out.find(p.b.path("secret/private.zip") + ": the link leads outside the board's directories. Refused.\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "noarch", "", ""}));
  EXPECT_EQ(p.b.read("secret/private.zip"), before);
  EXPECT_EQ(p.sh("ls secret virus"), "secret:\nprivate.zip\n\nvirus:\n");
  EXPECT_TRUE(p.posted().empty());

  // The same link into a file area of the board is followed.
  p.b.write("bbs/filedirg.000", "SECRET " + p.b.path("secret") + "\r\n");
  r = p.upload("LINK.ZIP", {"-d"});
  EXPECT_EQ(p.sout()[1], "virus") << r.out;
  EXPECT_TRUE(p.b.exists("virus/private.zip"));
}

// No node waits for ever: a program past runlimit is ended with all it
// started, and an upload it did not finish checking is held back.
TEST(pipeline, a_program_past_its_time_limit_is_ended_and_the_upload_held_back) {
  // Its own pid and that of the program it started, on descriptor 9.
  const std::string sleeper = "sleep 120 & echo $! >&9; echo $$ >&9; sleep 120";
  struct { const char *what, *section; std::string reason; } cases[] = {
      {"test", "[arch-test]", "Its test ran past the time limit of 2 seconds."},
      {"unpack", "[unpack-all]", "Unpacking it ran past the time limit of 2 seconds."},
      {"scan", nullptr, "The virus scanner ran past the time limit of 2 seconds."},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.set("runlimit", "2");
    if (c.section) p.set_item(c.section, 1, p.rooted(sleeper));
    else p.scanner_script(p.rooted(sleeper) + "\n");
    p.make_zip("upload/a.zip", {{"x.txt", "x"}});
    testsupport::runresult r;
    {
      recordfd pids(p.b.path("pids"));
      r = p.upload("a.zip");
    }
    EXPECT_NE(r.out.find("Held back as corrupt. " + c.reason + "\n"), std::string::npos) << c.what << r.out;
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "corrupt", "", ""})) << c.what;
    EXPECT_TRUE(p.b.exists("unknown/a.zip")) << c.what;
    EXPECT_NE(p.b.read("work/scorr-5").find(c.reason), std::string::npos) << c.what;
    std::istringstream pids(p.b.read("pids"));
    int bg = 0, me = 0;
    ASSERT_TRUE(pids >> bg >> me) << c.what;
    EXPECT_TRUE(testsupport::processgone(me)) << c.what;
    EXPECT_TRUE(testsupport::processgone(bg)) << c.what;
    EXPECT_EQ(p.srun(), "-");
  }
}

// The work directory stops growing at unpacklimit: an upload that needs
// more is held back and the SysOp's letter says why; 0 sets no bound.
TEST(pipeline, an_upload_that_unpacks_past_unpacklimit_is_held_back) {
  const std::string reason = "Unpacked, it takes more than the 4 MiB that unpacklimit allows.";
  struct { const char *limit; const char *mib; const char *verdict; } cases[] = {
      {"4", "16", "corrupt"}, {"4", "3", "Foo Bar"}, {"0", "16", "Foo Bar"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.set("unpacklimit", c.limit);
    p.sh(std::string("head -c ") + c.mib + "M /dev/zero | zip -q -9 upload/zeros.zip -");
    auto r = p.upload("zeros.zip");
    EXPECT_EQ(p.sout()[1], c.verdict) << c.limit << "/" << c.mib << r.out;
    EXPECT_TRUE(p.b.tree("work/5").empty());
    if (std::string(c.verdict) == "corrupt") {
      EXPECT_NE(r.out.find("Held back as corrupt. " + reason), std::string::npos) << r.out;
      EXPECT_NE(p.b.read("work/scorr-5").find(reason), std::string::npos);
      EXPECT_TRUE(p.b.exists("unknown/zeros.zip"));
    }
  }
}

// 7z asks for the password of an encrypted archive on its standard input
// and waits; with /dev/null it fails at once, whatever Kelvra's input is.
TEST(pipeline, an_encrypted_archive_never_waits_for_a_password) {
  for (const char *headers : {"-mhe=off", "-mhe=on"}) {
    pipelineboard p;
    p.holdinput = true; // an open pipe as Kelvra's standard input
    p.b.write("src/secret.txt", "secret");
    p.sh(std::string("cd src && 7z a -bso0 -bsp0 -pSECRET ") + headers + " ../upload/locked.7z secret.txt");
    ASSERT_TRUE(p.b.exists("upload/locked.7z")) << headers;
    auto r = p.upload("locked.7z");
    EXPECT_EQ(p.sout()[1], "corrupt") << headers << r.out;
    EXPECT_EQ(p.srun(), "-");
  }
}

TEST(pipeline, relative_list_entries_are_taken_from_where_the_run_started) {
  pipelineboard p;
  p.make_zip("upload/x.zip", {{"x.txt", "x"}});
  p.b.write("list", testsupport::crlf({"upload/x.zip"}));
  auto r = p.upload("-", {"@list"}); // run in the board's directory
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "x.zip", ""})) << r.out;
  EXPECT_NE(p.sh("unzip -l upload/x.zip").find("BBS-INFO.TXT"), std::string::npos);
}

TEST(pipeline, list_entries_outside_the_upload_directory_get_the_file_and_comment) {
  pipelineboard p;
  p.make_zip("files/text/pack.zip", {{"x.txt", "x"}}); // a directory of the board
  p.b.write("list", testsupport::crlf({p.b.path("files/text/pack.zip")}));
  p.upload("-", {"@" + p.b.path("list")});
  EXPECT_EQ(p.sout()[1], "Foo Bar");
  std::string listing = p.sh("unzip -l files/text/pack.zip; unzip -z files/text/pack.zip");
  EXPECT_NE(listing.find("BBS-INFO.TXT"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Uploaded by Foo Bar"), std::string::npos) << listing;
  EXPECT_EQ(p.sh("ls upload"), ""); // nothing made in the upload directory
}

// Nothing over 255 bytes is cut: cut, a path named another file, which
// was checked and passed while the named one stayed unchecked. A list
// entry or a name that long is refused; a path given as the argument is
// checked whole.
TEST(pipeline, a_name_over_255_bytes_is_refused_or_used_whole_never_cut) {
  std::string named = "upload/" + std::string(192, 'd') + "/" + std::string(100, 'n') + ".zip";
  std::string cut = named.substr(0, 255);
  for (const char *how : {"list entry", "argument"}) {
    pipelineboard p;
    p.make_zip(named, {{"eicar.com", testsupport::eicar}});
    p.make_zip(cut, {{"readme.txt", "clean"}});
    std::string infected = p.b.read(named), clean = p.b.read(cut);
    bool list = std::string(how) == "list entry";
    p.b.write("list", testsupport::crlf({named}));
    auto r = list ? p.upload("-", {"@list"}) : p.upload(named);
    if (list) {
      EXPECT_NE(r.out.find(named + ": refused: the name is longer than 255 bytes.\n"), std::string::npos) << r.out;
      EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "noarch", "", ""}));
      EXPECT_EQ(p.b.read(named), infected);
    } else {
      EXPECT_EQ(p.sout()[1], "virus") << r.out;
    }
    EXPECT_EQ(p.b.read(cut), clean) << how;
    EXPECT_EQ(p.srun(), "-");
  }
  pipelineboard p; // a bare name that long cannot be a file's: refused, not a crash
  std::string name = std::string(300, 'n') + ".zip";
  auto r = p.upload(name);
  EXPECT_NE(r.out.find(name + ": refused: the name is longer than 255 bytes.\n"), std::string::npos) << r.out;
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "noarch", "", ""}));
}

// A list that names no file there is ends with a verdict of its own, not
// the one the last run left.
TEST(pipeline, a_list_of_missing_files_ends_with_its_own_verdict) {
  for (bool empty : {false, true}) {
    pipelineboard p;
    p.b.write("work/sout5", "ok\r\nOld User\r\nOLD.ZIP\r\n\r\n");
    p.b.write("list", empty ? std::string() : testsupport::crlf({p.b.path("upload/gone.zip"), p.b.path("upload/x.txt")}));
    auto r = p.upload("-", {"@" + p.b.path("list")});
    EXPECT_NE(r.out.find("No files to process.\n"), std::string::npos) << r.out;
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "nofiles", "", ""})) << empty;
    EXPECT_EQ(p.messages(), (std::vector<std::string>{"No files to process!"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(p.srun(), "-");
  }
}
