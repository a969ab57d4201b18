/*
 * Drives the letters that report an infected, corrupt or unknown upload, and the command that
 * posts them. The fixture puts a small shell script in the place of the posting tool; it appends
 * its directory and arguments to posts.txt, so a test can compare the letter on disk with the call
 * that delivered it. Settings and run state are globals that SetUp fills and a test then changes
 * before it calls a notify function. Letters go by a base name and the node number, so a second
 * notice of the same kind replaces the first, while the recorded calls add up.
 */
#include "base/runstate.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "config/template.h"
#include "platform/dirs.h"
#include "records/notices.h"
#include "support/inprocess.h"

#include <filesystem>
#include <gtest/gtest.h>

using testsupport::crlf;

namespace {
// A blank line inside a letter is twelve spaces, not an empty line, and the closing lines are
// indented by 28. Both widths are part of the exact text compared.
const std::string b12(12, ' '), b28(28, ' ');

struct notices : testsupport::inprocess {
  std::string file = "x.zip"; // the file the letters report
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.bbsdir = b.path("bbs");
    settings.comspec = "/bin/sh";
    settings.found_cmdline = "post %a %u %f";
    settings.found_conf = "12";
    settings.found_user = "SysOp";
    settings.found_dir = "/found";
    settings.unknowndir = "/unknown";
    // The second line is a backslash and an n, two characters and no line end. The letter shows it
    // as the line of twelve spaces.
    settings.ufmsg = {"Dear %u,", "\\n", "your upload %f went to %z."};
    installtemplates();
    runstate.node = 3;
    username = "Vir Urere";
    // The posting tool: one "call" line, its current directory and its
    // arguments, one a line.
    b.write("bbs/post", "#!/bin/sh\n{ echo call; pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> " +
                            b.path("posts.txt") + "\n");
    std::filesystem::permissions(b.path("bbs/post"), std::filesystem::perms::owner_all);
  }
  // The recorded calls, each as [cwd, arguments...].
  std::vector<std::vector<std::string>> posts() const { return recordedcalls("posts.txt"); }
  // The 3 is the node set in SetUp, and base brings its own dash: "vfound-" gives vfound-3. The
  // directory is read at the call, so a test that changes tmpdir gets the new path.
  std::string letter(const std::string &base) { return settings.tmpdir + "/" + base + "3"; }
  std::vector<std::string> sysopletter(const std::string &what, const std::string &dir) {
    return {"Dear SysOp,", b12, "    User Vir Urere has just uploaded " + what,
            "    I moved uploaded file \"x.zip\" into \"" + dir + "\".", b12, b28 + "Take care,",
            b28 + "Kelvra v1.0."};
  }
};
} // namespace

// Only the text of the command is compared here; nothing is run. The configured program gets the
// board's directory in front, and a value is quoted only where the shell needs it: SysOp stays
// bare, a name with a blank does not.
TEST_F(notices, the_delivery_command_fills_in_letter_recipient_and_conference) {
  settings.found_cmdline = "post.exe %a %u %f";
  EXPECT_EQ(cmdtext(noticecmd(letter("vfound-"), "SysOp")),
            b.path("bbs") + "/post.exe 12 SysOp " + b.path("tmp") + "/vfound-3");
  // An apostrophe closes the quoting, stands escaped, and opens it again, hence 'it'\''s'. In the
  // x%ay case the conference is 12, so a second pass over values already filled in would show as
  // x12y.
  struct { std::string cmdline, recipient, want; } cases[] = {
      {"post %u", "Vir Urere", "post 'Vir Urere'"},
      {"post %u", "it's", "post 'it'\\''s'"},
      {"post %u %u", "a", "post a %u"},           // the first occurrence only
      {"post %u", "x%ay", "post x%ay"},           // a value is never searched
      {"post %f", "a", "post /l/v-3"},
      {"post -c=\"%a\"", "a", "post -c=\"12\""},  // the configured text stays as it is
      {"post", "a", "post"},
  };
  for (auto &c : cases) {
    settings.found_cmdline = c.cmdline;
    EXPECT_EQ(cmdtext(noticecmd("/l/v-3", c.recipient)), b.path("bbs") + "/" + c.want) << c.cmdline;
  }
  settings.found_conf = "my conf";
  settings.found_cmdline = "post %a";
  EXPECT_EQ(cmdtext(noticecmd("/l/v-3", "a")), b.path("bbs") + "/post 'my conf'");
}

TEST_F(notices, a_virus_writes_both_letters_and_posts_them) {
  notifyvirus(file);
  EXPECT_EQ(b.read("tmp/vfound-3"), crlf(sysopletter("a virus.", "/found")));
  EXPECT_EQ(b.read("tmp/vusrmsg-3"), crlf({"Dear Vir Urere,", b12, "your upload x.zip went to /found."}));
  // The tool reports its directory by pwd, which may print the path with symbolic links resolved.
  // The canonical form keeps the comparison true where the temporary root is reached through a
  // link.
  std::string bbs = std::filesystem::canonical(b.path("bbs")).string();
  EXPECT_EQ(posts(), (std::vector<std::vector<std::string>>{
                         {bbs, "12", "SysOp", letter("vfound-")},
                         {bbs, "12", "Vir Urere", letter("vusrmsg-")},
                     }));
  EXPECT_EQ(platform::current_dir(), startdir); // the tool got its directory alone
}

// No configured lines means an empty letter, not a missing one: the file is still made and still
// posted, so two calls are recorded.
TEST_F(notices, without_user_message_lines_the_user_letter_is_empty) {
  settings.ufmsg.clear();
  notifyvirus(file);
  EXPECT_TRUE(b.exists("tmp/vusrmsg-3"));
  EXPECT_EQ(b.read("tmp/vusrmsg-3"), "");
  EXPECT_EQ(posts().size(), 2u);
}

// List mode holds back the posting alone. The uploader's letter is still written in full, and the
// one recorded call ends in the path of the SysOp's letter, as %f stands last in the command.
TEST_F(notices, in_list_mode_only_the_sysop_letter_is_posted) {
  runstate.listmode = true;
  runstate.verbose = true;
  testing::internal::CaptureStdout();
  notifyvirus(file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "** dbg: Writing messages..\n"
            "** dbg: listmode -- vusrmsg not sent.\n");
  EXPECT_EQ(b.read("tmp/vusrmsg-3"), crlf({"Dear Vir Urere,", b12, "your upload x.zip went to /found."}));
  auto got = posts();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].back(), letter("vfound-"));
}

TEST_F(notices, unknown_and_corrupt_letters_name_unknowndir_and_go_to_the_sysop) {
  struct { void (*notify)(const std::string &, const noticedetail &); const char *base, *what; } cases[] = {
      {notifyunknown, "smove-", "a file archived by unknown archiver."},
      {notifycorrupt, "scorr-", "a corrupted archive file."},
  };
  std::string bbs = std::filesystem::canonical(b.path("bbs")).string();
  for (auto &c : cases) {
    // The script appends, so without emptying the record the second round would also see the call
    // of the first. The old letter written next shows that a notice replaces the file and does not
    // add to it.
    b.write("posts.txt", "");
    b.write(std::string("tmp/") + c.base + "3", "an old letter that is replaced\r\n");
    c.notify("x.zip", {});
    EXPECT_EQ(b.read(std::string("tmp/") + c.base + "3"), crlf(sysopletter(c.what, "/unknown")));
    EXPECT_EQ(posts(), (std::vector<std::vector<std::string>>{{bbs, "12", "SysOp", letter(c.base)}}));
  }
}

TEST_F(notices, a_corrupt_letter_says_why_an_upload_was_held_back) {
  noticedetail d;
  d.reason = "The virus scanner failed on it (exit code 2).";
  notifycorrupt("x.zip", d);
  std::vector<std::string> want = sysopletter("a corrupted archive file.", "/unknown");
  want.insert(want.begin() + 3, "    The virus scanner failed on it (exit code 2).");
  EXPECT_EQ(b.read("tmp/scorr-3"), crlf(want));
  EXPECT_EQ(posts().size(), 1u);
}

// The SysOp learns what the scanner reported, one finding a line, cut to
// the letter's width; the uploader's letter has it where %s stands. What
// the scanner wrote is never read for placeholders.
TEST_F(notices, a_virus_letter_names_what_the_scanner_found) {
  settings.ufmsg = {"Found: %s"};
  // 300 letters and the 16 of the signature part make 316. Behind the indent of six only 249 of
  // them fit into 255, so the expected line ends within the p's and the signature is cut off. In
  // the uploader's letter the limit counts the whole line, "Found: " and the earlier findings
  // included.
  std::string longpath = std::string(300, 'p') + ": Long-Sig FOUND";
  noticedetail d;
  d.found = {"x.zip: Eicar-Test-Signature FOUND", "sub/%u.com: Other %z FOUND", longpath};
  notifyvirus(file, d);
  std::vector<std::string> want = sysopletter("a virus.", "/found");
  want.insert(want.begin() + 3, {"    The virus scanner reported:", "      x.zip: Eicar-Test-Signature FOUND",
                                 "      sub/%u.com: Other %z FOUND", ("      " + longpath).substr(0, 255)});
  EXPECT_EQ(b.read("tmp/vfound-3"), crlf(want));
  EXPECT_EQ(b.read("tmp/vusrmsg-3"),
            crlf({("Found: x.zip: Eicar-Test-Signature FOUND; sub/%u.com: Other %z FOUND; " + longpath).substr(0, 255)}));
}

// Twelve findings give ten lines and "and 2 more.", so f11.com must not appear anywhere. The
// one-line form from foundtext keeps the same limit, with semicolons between the findings.
TEST_F(notices, a_letter_lists_ten_findings_and_counts_the_rest) {
  std::vector<std::string> found;
  for (int i = 1; i <= 12; ++i) found.push_back("f" + std::to_string(i) + ".com: Sig FOUND");
  noticedetail d;
  d.found = found;
  notifyvirus(file, d);
  std::string letter = b.read("tmp/vfound-3");
  EXPECT_NE(letter.find("      f10.com: Sig FOUND\r\n      and 2 more.\r\n"), std::string::npos) << letter;
  EXPECT_EQ(letter.find("f11.com"), std::string::npos);
  EXPECT_TRUE(foundtext(found).ends_with("; f10.com: Sig FOUND; and 2 more.")) << foundtext(found);
}

// An upload that its directory could not take stays where it is: the
// letter says so instead of saying it was moved.
TEST_F(notices, a_letter_says_where_an_upload_stayed_and_why) {
  noticedetail d;
  d.reason = "Why.";
  d.notmoved = "it does not exist.";
  d.where = "/up/x.zip";
  notifycorrupt(file, d);
  std::vector<std::string> want = sysopletter("a corrupted archive file.", "/unknown");
  want[3] = "    I could not move uploaded file \"x.zip\" into \"/unknown\": it does not exist.";
  want.insert(want.begin() + 4, "    It stays at \"/up/x.zip\".");
  want.insert(want.begin() + 3, "    Why.");
  EXPECT_EQ(b.read("tmp/scorr-3"), crlf(want));
}

// The configured letter tells the uploader the file was taken off line;
// one that stayed where it was gets a letter that says what happened.
TEST_F(notices, an_infected_upload_that_stayed_is_not_told_as_moved) {
  // The first notice shows the configured letter as the one in use. The second writes over the
  // same two files, now with notmoved set, and its fixed text takes the place of ufmsg.
  notifyvirus(file);
  EXPECT_EQ(b.read("tmp/vusrmsg-3"), crlf({"Dear Vir Urere,", b12, "your upload x.zip went to /found."}));
  noticedetail d;
  d.notmoved = "it does not exist.";
  d.where = "/up/x.zip";
  notifyvirus(file, d);
  std::string user = b.read("tmp/vusrmsg-3");
  EXPECT_EQ(user, crlf({"Hello Vir Urere,", b12,
                        "your upload \"x.zip\" contained a virus. It was held back and is not passed",
                        "to the board, but it could not be moved aside yet. The SysOp has been told.", b12,
                        "Kelvra v1.0"}));
  EXPECT_EQ(user.find("/found"), std::string::npos);
  EXPECT_NE(b.read("tmp/vfound-3").find("    I could not move uploaded file \"x.zip\" into \"/found\": it does not exist."),
            std::string::npos);
  EXPECT_EQ(posts().size(), 4u); // both letters posted both times
}

// The counterpart of list mode's output: one letter says "message", two say "messages". For a
// virus only the command for the SysOp's letter is shown, though the uploader's is posted too.
TEST_F(notices, debug_lines_show_the_command_under_verbose2) {
  runstate.verbose = runstate.verbose2 = true;
  testing::internal::CaptureStdout();
  notifycorrupt(file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "** dbg: Writing message..\n"
            "/bin/sh -c " + b.path("bbs") + "/post 12 SysOp " + letter("scorr-") + "\n");
  testing::internal::CaptureStdout();
  notifyvirus(file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "** dbg: Writing messages..\n"
            "/bin/sh -c " + b.path("bbs") + "/post 12 SysOp " + letter("vfound-") + "\n");
}

TEST_F(notices, a_posting_tool_that_cannot_run_goes_unnoticed) {
  // The redirection works because the command goes through the shell; it hides the shell's own
  // complaint about the missing program. Clearing comspec further down takes the shell away as
  // well. The letters must exist in both cases, as writing them does not depend on the posting.
  settings.found_cmdline = "nothere %f 2> /dev/null";
  testing::internal::CaptureStdout();
  notifyvirus(file);
  notifyunknown(file);
  settings.comspec.clear();
  notifycorrupt(file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(b.exists("tmp/vfound-3"));
  EXPECT_TRUE(b.exists("tmp/smove-3"));
  EXPECT_TRUE(b.exists("tmp/scorr-3"));
}

TEST_F(notices, hostile_names_reach_the_tool_as_single_arguments) {
  // Each value carries commands that would create a numbered marker file if the shell ever read
  // them: 1 to 3 come from the user's name, 4 and 5 from the file name, 6 and 7 from the letter's
  // directory. A marker that appears thus tells which value was not quoted.
  std::string marker = b.path("pwned");
  username = "x; touch " + marker + "1 $(touch " + marker + "2) `touch " + marker +
             "3` \"q\" 'it's' \\";
  file = "a;touch " + marker + "4 $(touch " + marker + "5).zip";
  // A letter path with the same bytes, as a tmpdir would give it.
  b.mkdir("t;touch " + marker + "6 $(touch " + marker + "7) 'q\" `x`");
  settings.tmpdir = b.path("t;touch " + marker + "6 $(touch " + marker + "7) 'q\" `x`");
  notifyvirus(file);
  auto got = posts();
  ASSERT_EQ(got.size(), 2u);
  // The first element, the tool's directory, is compared with itself and so is left out of this
  // check; the count and text of the arguments are what matters.
  EXPECT_EQ(got[0], (std::vector<std::string>{got[0][0], "12", "SysOp", letter("vfound-")}));
  EXPECT_EQ(got[1], (std::vector<std::string>{got[1][0], "12", username, letter("vusrmsg-")}));
  // b.read takes a path below the root, so the root and the slash behind it are cut off the full
  // path.
  EXPECT_NE(b.read(letter("vfound-").substr(b.root().size() + 1)).find(file), std::string::npos);
  for (char n = '1'; n <= '7'; ++n) EXPECT_FALSE(std::filesystem::exists(marker + n)) << n;
}
