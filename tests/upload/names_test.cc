// A name never decides which file is checked, moved or written beside:
// the real kelvra binary, archivers and clamscan on a temporary board.
#include "support/board.h"
#include "support/pipelineboard.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::lines_of;
using testsupport::pipelineboard;

// DOS callers send names with backslashes; on Linux that is one name in
// the upload directory, and a file of that name where the script runs is
// none of Kelvra's business.
TEST(names, a_backslash_is_part_of_the_upload_name) {
  pipelineboard p;
  p.make_zip("upload/GAME\\V2.ZIP", {{"readme.txt", "clean"}});
  p.make_zip("GAME\\V2.ZIP", {{"eicar.com", testsupport::eicar}}); // where the script runs
  std::string outside = p.b.read("GAME\\V2.ZIP");
  auto r = p.upload("GAME\\V2.ZIP");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "GAME\\V2.ZIP", ""})) << r.out;
  EXPECT_NE(p.sh("unzip -l 'upload/GAME\\V2.ZIP'").find("BBS-INFO.TXT"), std::string::npos);
  EXPECT_EQ(p.b.read("GAME\\V2.ZIP"), outside);
  EXPECT_EQ(p.sh("ls virus"), "");
}

// A name with a directory outside the board's directories is refused;
// nothing there is read, moved or written beside.
TEST(names, an_upload_named_outside_the_board_is_refused) {
  pipelineboard p;
  p.make_zip("elsewhere/bad.zip", {{"eicar.com", testsupport::eicar}});
  std::string before = p.b.read("elsewhere/bad.zip");
  for (std::string name : {p.b.path("elsewhere/bad.zip"), std::string("elsewhere/bad.zip"),
                           std::string("upload/../elsewhere/bad.zip")}) {
    auto r = p.upload(name);
    EXPECT_NE(r.out.find("/bad.zip: refused: it lies outside the board's directories.\n"), std::string::npos) << r.out;
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "noarch", "", ""})) << name;
    EXPECT_EQ(p.sh("ls elsewhere virus"), "elsewhere:\nbad.zip\n\nvirus:\n") << name;
    EXPECT_EQ(p.b.read("elsewhere/bad.zip"), before);
  }
}

// List entries name the board's files: those elsewhere are refused with a
// line each, not moved into the file areas, and nothing is made beside.
TEST(names, list_entries_outside_the_board_are_refused) {
  pipelineboard p;
  p.b.write("elsewhere/notes.txt", "private notes\r\n");
  p.b.write("elsewhere/blob.bin", std::string(300, '\x01'));
  for (std::string entry : {p.b.path("elsewhere/notes.txt"), p.b.path("elsewhere/blob.bin"),
                            p.b.path("upload/../elsewhere/notes.txt")}) {
    p.b.write("list", testsupport::crlf({entry}));
    auto r = p.upload("-", {"@" + p.b.path("list")});
    EXPECT_NE(r.out.find(entry + ": refused: it lies outside the board's directories.\n"), std::string::npos) << r.out;
    EXPECT_EQ(p.sh("ls elsewhere files/text unknown"), "elsewhere:\nblob.bin\nnotes.txt\n\nfiles/text:\n\nunknown:\n")
        << entry;
  }
}

// The outside check judges the file that is opened: an upload-directory
// link spelled in another case is that link, and is refused like it.
TEST(names, a_hold_link_in_another_case_is_refused_like_the_link_it_opens) {
  pipelineboard p;
  p.b.write("bbs/filedirn.005", "3 " + p.b.path("hold") + " x\r\n");
  p.b.write("secret/private.txt", "the SysOp's password\r\n");
  std::filesystem::create_symlink(p.b.path("secret/private.txt"), p.b.path("upload/lnk.txt"));
  std::filesystem::create_symlink("/dev/zero", p.b.path("upload/zero"));
  p.b.write("hold/LINK.TXT", "tiny");
  for (std::string target : {"upload/lnk.txt", "upload/LNK.TXT", "upload/ZERO"}) {
    p.b.write("hold/descript.ion", "link.txt See @l" + p.b.path(target) + "\r\n");
    auto r = p.upload("LINK.TXT", {"-d"});
    EXPECT_NE(r.out.find(": the link leads outside the board's directories. Refused.\n"), std::string::npos)
        << target << r.out;
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "noarch", "", ""})) << target;
    EXPECT_EQ(p.sh("ls files/text"), "") << target;
  }
}

// After a run that did not end in order (with the shipped upload.sh,
// always) nothing named like Kelvra's temporary files is removed from the
// board's directories: an upload of such a name is checked like any, and
// another node's waiting upload and a quarantined file stay.
TEST(names, uploads_named_like_temporary_files_are_checked_and_kept) {
  pipelineboard p;
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0); // a process number no process has now
  std::string dead = ".kelvra-" + std::to_string(child);
  p.make_zip("upload/" + dead, {{"readme.txt", "clean"}});
  p.make_zip("upload/" + dead + "-1", {{"other.txt", "node 2's"}});
  p.b.write("virus/" + dead + "-2", "quarantined");
  for (int run = 0; run < 2; ++run) {
    p.b.write("work/srun5", "run\r\n"); // the last run was killed
    auto r = p.upload(dead);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", dead, ""})) << r.out;
    EXPECT_NE(p.sh("unzip -l upload/" + dead).find("BBS-INFO.TXT"), std::string::npos) << run;
    EXPECT_NE(p.sh("unzip -l upload/" + dead + "-1").find("other.txt"), std::string::npos) << run;
    EXPECT_EQ(p.b.read("virus/" + dead + "-2"), "quarantined") << run;
  }
}

// A file that leaves the upload directory takes its line along: the next
// upload of that name gets the line its caller gave, never the old one's.
TEST(names, a_reused_name_gets_its_own_description) {
  pipelineboard p;
  // An infected upload goes to found-dir; a clean one of its name follows.
  p.make_zip("upload/GAME.ZIP", {{"eicar.com", testsupport::eicar}});
  p.b.write("upload/descript.ion", "GAME.ZIP free game @n1\r\n");
  auto r = p.upload("GAME.ZIP");
  EXPECT_EQ(p.sout()[1], "virus") << r.out;
  EXPECT_NE(p.b.read("work/vfound-5").find("    Its description: free game @n1"), std::string::npos)
      << p.b.read("work/vfound-5");
  EXPECT_EQ(p.b.read("upload/descript.ion").find("game"), std::string::npos) << p.b.read("upload/descript.ion");
  p.make_zip("upload/GAME.ZIP", {{"readme.txt", "clean"}});
  p.sh("printf 'GAME.ZIP a clean game\\r\\n' >> upload/descript.ion");
  r = p.upload("GAME.ZIP");
  EXPECT_EQ(p.sout()[1], "Foo Bar") << r.out;
  EXPECT_EQ(lines_of(p.b.read("upload/descript.ion")), std::vector<std::string>{"GAME.ZIP a clean game"});

  // A second text of a taken name moves as NOTES1.TXT with its own line.
  for (const char *text : {"first notes", "second notes"}) {
    p.b.write("upload/NOTES.TXT", std::string(text) + "\r\n");
    p.sh("printf 'NOTES.TXT %s\\r\\n' '" + std::string(text) + "' >> upload/descript.ion");
    r = p.upload("NOTES.TXT");
    EXPECT_EQ(p.sout()[1], "Foo Bar") << r.out;
  }
  EXPECT_EQ(p.b.read("files/text/NOTES1.TXT"), "second notes\r\n");
  EXPECT_EQ(lines_of(p.b.read("files/text/descript.ion")),
            (std::vector<std::string>{"notes.txt first notes", "NOTES1.TXT second notes"}));
}

// A file Kelvra reuses is its own or made anew: the spare of a result
// file made a hard link to another node's verdict, or to a file outside
// the board, is never written into.
TEST(names, a_spare_linked_to_another_file_is_not_written_into) {
  for (std::string other : {"work/sout2", "outside.txt"}) {
    pipelineboard p;
    const std::string verdict = "ok\r\nvirus\r\nSysOp\r\n\r\n";
    p.b.write(other, verdict);
    for (const char *result : {"sout5", "srun5", "s_out5"}) {
      p.b.write(std::string("work/") + result, "old\r\n");
      ASSERT_EQ(link(p.b.path(other).c_str(), p.b.path(std::string("work/.kelvra-spare-") + result).c_str()), 0);
    }
    p.make_zip("upload/CLEAN.ZIP", {{"readme.txt", "hello"}});
    auto r = p.upload("CLEAN.ZIP");
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "CLEAN.ZIP", ""})) << other << r.out;
    EXPECT_EQ(p.b.read(other), verdict) << other;
  }
}

// descript.ion shows each control byte of a name as four bytes: a name
// whose line would then pass 255 bytes could never be found there again,
// and is refused before anything is written; one that fits is checked.
TEST(names, a_name_whose_shown_line_would_pass_255_bytes_is_refused) {
  pipelineboard p;
  const std::string longone = std::string(70, '\x17') + ".TXT", fits = std::string(10, '\x17') + ".TXT";
  p.b.write("upload/" + longone, "plain text\r\n");
  p.b.write("upload/" + fits, "plain text\r\n");
  auto r = p.upload(longone);
  EXPECT_EQ(p.sout()[1], "noarch") << r.out;
  EXPECT_NE(r.out.find("with its control bytes shown, the name is longer than 255 bytes"), std::string::npos) << r.out;
  EXPECT_EQ(p.b.read("upload/" + longone), "plain text\r\n");
  r = p.upload(fits);
  EXPECT_EQ(p.sout()[1], "Foo Bar") << r.out;
}
