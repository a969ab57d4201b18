/*
 * Checks how an upload's name becomes the file that is opened, through gethold, getfiles, diskpath
 * and refusename. With seekhold set, getfiles takes the directory from the node's own file, and a
 * short file found there is replaced by the file its description links to, if that lies in a
 * directory of the board. Input and state pass through the globals runstate and settings, and the
 * outcome comes back as an uploadfile. A lookup through the hold directory changes
 * settings.s_updir, so cases that depend on the upload directory set it again before the next
 * lookup.
 */
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "platform/dirs.h"
#include "run/crash.h"
#include "support/inprocess.h"
#include "upload/holddir.h"
#include "upload/upload.h"

#include <filesystem>
#include <gtest/gtest.h>

using testsupport::crlf;

namespace {
struct hold : testsupport::inprocess {
  void SetUp() override {
    // The base sets up first; the lines below then put this fixture's directories and node into
    // the globals.
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.bbsdir = b.path("bbs");
    settings.s_updir = b.path("up");
    // Node 5 belongs with holdfile, which writes filedirn.005. A case that changes the node has to
    // write that node's file itself.
    runstate.node = 5;
    // The board's file areas: links may lead into them.
    b.write("bbs/filedirg.000", crlf({"PICS " + b.path("files/pics") + " @x", "", "MISC " + b.path("files")}));
  }
  // The caller's hold directory as the board names it.
  void holdfile(const std::string &dir) { b.write("bbs/filedirn.005", crlf({"3 " + dir + " x"})); }
  uploadfile f; // what the last lookup found
  // getfiles takes no arguments, so the name and the choice of directory go in through runstate.
  // The result replaces that of the lookup before.
  void upload(const std::string &name, bool seekhold) {
    runstate.user_file_name = name;
    runstate.seekhold = seekhold;
    f = getfiles();
  }
};

} // namespace

TEST_F(hold, the_node_file_has_three_digits) {
  struct { int node; const char *file; } cases[] = {
      {5, "filedirn.005"}, {7, "filedirn.007"}, {42, "filedirn.042"}, {120, "filedirn.120"}};
  // All four files are written before the first lookup, so a node that picked the wrong name would
  // get another node's directory instead of finding nothing.
  for (auto &c : cases) b.write(std::string("bbs/") + c.file, "3 /hold/" + std::string(c.file) + " x\r\n");
  for (auto &c : cases) {
    runstate.node = c.node;
    EXPECT_EQ(gethold(), "/hold/" + std::string(c.file)) << c.node;
  }
}

TEST_F(hold, the_first_non_empty_line_names_the_directory) {
  struct { std::string content, want; } cases[] = {
      {"\r\n3 /hold/u17 x\r\n4 /other y\r\n", "/hold/u17"},
      {"\n\n3   /hold/u17\n", "/hold/u17"},  // lines the board's peers end with LF
      {"3 /hold/u17", "/hold/u17"},
      {"\r\n\r\n", ""},
      {"", ""},
  };
  // Each round rewrites the same file, so gethold has to read it afresh on every call. Blank lines
  // are passed over, several spaces count as one separator, and a file with no filled line gives
  // an empty string.
  for (auto &c : cases) {
    b.write("bbs/filedirn.005", c.content);
    EXPECT_EQ(gethold(), c.want) << c.content;
  }
}

TEST_F(hold, a_missing_node_file_ends_the_run) {
  // Only with seekhold set is the node file needed. A missing one ends the run, unlike an empty
  // one, for which gethold returns an empty string.
  runstate.seekhold = true;
  EXPECT_EQ(quitoutput([] { getfiles(); }),
            b.path("bbs/filedirn.005") + ": no such file. quitting.\n");
}

TEST_F(hold, a_short_file_is_a_link_to_the_real_file) {
  b.write("files/pics/sun.gif", std::string(3000, 'g'));
  std::string root = b.root(), winroot = root;
  // Turns a root such as /a/b into \a\b, so that the second row is a path with backslashes
  // throughout.
  for (char &c : winroot) c = c == '/' ? '\\' : c;
  struct { std::string target; int size; } cases[] = {
      {root + "/files/pics/sun.gif", 40},
      {winroot + "\\files\\pics\\sun.gif", 40}, // backslashes of a link written on OS/2
      {root + "/files/pics/sun.gif", 127},
  };
  for (auto &c : cases) {
    holdfile(b.path("hold/u17"));
    b.write("hold/u17/SUN.GIF", std::string(static_cast<size_t>(c.size), 'l'));
    // The path starts right after @l and ends at the next space; the words on either side are
    // ordinary description. The line says sun.gif while the file is SUN.GIF, so the match ignores
    // case.
    b.write("hold/u17/descript.ion", "sun.gif A sunset @l" + c.target + " in colour\r\n");
    // The round before moved s_updir to the directory of the linked file.
    settings.s_updir = b.path("up");
    upload("SUN.GIF", true);
    // From here on the upload goes by the name of the real file, not by that of the short one.
    EXPECT_EQ(f.name, "sun.gif") << c.target;
    // The double slash comes from joining a directory that keeps its closing slash with the name.
    // matchpath is the lower-cased form, while path keeps the spelling on disk.
    EXPECT_EQ(f.matchpath, lowercase(root + "/files/pics//sun.gif"));
    EXPECT_EQ(f.path, root + "/files/pics//sun.gif"); // as spelled on disk
  }
}

TEST_F(hold, a_file_of_128_bytes_or_more_is_the_upload_itself) {
  holdfile(b.path("hold/u17"));
  // 128 is the first size that is no longer a link; 127 is tried above. No descript.ion is written
  // here, so none is needed for a file that stands for itself.
  for (int size : {128, 5000}) {
    b.write("hold/u17/BIG.ZIP", std::string(static_cast<size_t>(size), 'z'));
    settings.s_updir = b.path("up");
    upload("BIG.ZIP", true);
    EXPECT_EQ(f.name, "BIG.ZIP");
    EXPECT_EQ(f.matchpath, lowercase(b.path("hold/u17/BIG.ZIP")));
    EXPECT_EQ(f.path, b.path("hold/u17/BIG.ZIP"));
  }
}

TEST_F(hold, the_debug_lines_follow_the_lookup) {
  holdfile(b.path("hold"));
  b.write("hold/L.ZIP", "tiny");
  b.write("hold/descript.ion", "l.zip @l" + b.path("files/real.zip") + "\r\n");
  // Only the directory of the linked file exists, not real.zip itself. The lookup still resolves
  // the link.
  b.mkdir("files");
  runstate.verbose = true;
  testing::internal::CaptureStdout();
  upload("L.ZIP", true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "** dbg: getfiles: seekhold:TRUE\n"
            "** dbg: getfiles: s_updir is: \"" + b.path("up") + "\".\n"
            "** dbg: getfiles: NEW s_updir is: \"" + b.path("hold") + "\".\n"
            "** dbg: getfiles: file is probably link.\n"
            "** dbg: getfiles: link: real file is: \"" + b.path("files/real.zip") + "\"\n"
            "** dbg: getfiles: NEW NEW s_updir is: \"" + b.path("files/") + "\".\n"
            "** dbg: getfiles: NEW user_file_name is: \"real.zip\".\n");
  EXPECT_EQ(f.path, b.path("files//real.zip"));
  // The first lookup left s_updir at the linked file's directory, and the trace expected below
  // prints the upload directory.
  settings.s_updir = b.path("up");
  testing::internal::CaptureStdout();
  upload("A.ZIP", false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "** dbg: getfiles: seekhold:FALSE\n"
            "** dbg: getfiles: s_updir is: \"" + b.path("up") + "\".\n");
}

// A link may lead only into the board's own directories; any other is
// refused before anything is read or moved.
TEST_F(hold, a_link_outside_the_boards_directories_is_refused) {
  b.write("outside/x.zip", std::string(500, 'x'));
  b.write("files/pics/sun.gif", std::string(500, 'g'));
  b.write("up/new.zip", std::string(500, 'u'));
  b.mkdir("files/pics/deeper");
  // By its text a path through this link lies in the PICS area, but it ends in /etc. The check has
  // to follow links, not compare how paths begin.
  std::filesystem::create_symlink("/etc", b.path("files/pics/etc"));
  // The upload directory counts as the board's own although filedirg.000 does not list it. The row
  // with the two dots begins with an area's path and still ends outside, and nodir lies under the
  // test's root but in no area.
  struct { std::string target; bool inside; } cases[] = {
      {b.path("files/pics/sun.gif"), true},
      {b.path("files/pics/deeper/missing.zip"), true}, // missing: that is found out later
      {b.path("up/new.zip"), true},
      {"/etc/passwd", false},
      {b.path("outside/x.zip"), false},
      {b.path("files/pics/../../outside/x.zip"), false},
      {b.path("files/pics/etc/passwd"), false}, // through a link in an area
      {b.path("nodir/x.zip"), false},
  };
  holdfile(b.path("hold"));
  b.write("hold/L.ZIP", "tiny");
  for (auto &c : cases) {
    b.write("hold/descript.ion", "l.zip a link @l" + c.target + "\r\n");
    settings.s_updir = b.path("up");
    upload("L.ZIP", true);
    if (c.inside) {
      // An empty refused means the link was accepted.
      EXPECT_EQ(f.refused, "") << c.target;
      EXPECT_EQ(f.name, namepart(c.target));
    } else {
      // The message repeats the target as the description wrote it, with any dots still in it.
      EXPECT_EQ(f.refused, c.target + ": the link leads outside the board's directories. Refused.") << c.target;
    }
  }
}

// A short file that names no file of the board is refused by its own
// name, with what it holds, so the SysOp sees which file to mend.
TEST_F(hold, a_short_file_without_a_link_is_refused_with_what_it_holds) {
  holdfile(b.path("hold"));
  b.write("hold/L.ZIP", "tiny");
  // For the empty description the whole descript.ion is empty, so the file has no line at all. It
  // is refused the same way, with nothing between the quotes.
  for (std::string desc : {"a game without a link", ""}) {
    b.write("hold/descript.ion", desc.empty() ? std::string() : "l.zip " + desc + "\r\n");
    upload("L.ZIP", true);
    EXPECT_EQ(f.refused, b.path("hold/L.ZIP") + ": a file under 128 bytes is a link, and its description \"" + desc +
                             "\" names no file of the board (@l and a path). Refused.");
  }
}

// The check judges the file that will be opened: another spelling of a
// link's name in the upload directory is that link, which leads out.
TEST_F(hold, a_link_spelled_in_another_case_is_judged_as_the_file_it_opens) {
  b.write("outside/secret.txt", "private");
  b.mkdir("up");
  std::filesystem::create_symlink(b.path("outside/secret.txt"), b.path("up/lnk.txt"));
  // Reading /dev/zero never reaches an end, so a lookup that opened this target to read it whole
  // would hang.
  std::filesystem::create_symlink("/dev/zero", b.path("up/zero"));
  holdfile(b.path("hold"));
  b.write("hold/L.TXT", "tiny");
  // Only the first target is spelled as on disk. On a file system that tells case apart, nothing
  // is called LNK.TXT or ZERO, and a check of the name as typed could take them for missing files
  // in a permitted directory.
  for (std::string target : {b.path("up/lnk.txt"), b.path("up/LNK.TXT"), b.path("up/ZERO")}) {
    b.write("hold/descript.ion", "l.txt @l" + target + "\r\n");
    upload("L.TXT", true);
    EXPECT_NE(f.refused, "") << target;
    EXPECT_NE(f.refused.find("the link leads outside the board's directories"), std::string::npos) << f.refused;
  }
}

TEST_F(hold, a_missing_file_in_the_hold_directory_is_a_crash) {
  // The node file and the directory are both there and only the upload is missing. That ends in
  // the crash handler, not in the quitting message for a missing node file.
  holdfile(b.path("hold"));
  b.mkdir("hold");
  std::string out = crashoutput([this] { upload("NONE.ZIP", true); });
  EXPECT_NE(out.find("meditation caused by missing file."), std::string::npos);
}

TEST_F(hold, an_upload_is_found_whatever_the_case_on_disk) {
  b.write("Upload/FILE.ZIP", "PK");
  // The whole path is lower-cased, the root included, so every part of it may need its spelling
  // looked up.
  settings.s_updir = lowercase(b.path("upload"));
  upload("FILE.ZIP", false);
  EXPECT_EQ(f.path, b.path("Upload/FILE.ZIP"));
  EXPECT_EQ(f.matchpath, lowercase(b.path("upload/file.zip")));
  // The name stays as the caller gave it; only path takes its spelling from the disk.
  EXPECT_EQ(f.name, "FILE.ZIP");
}

TEST_F(hold, the_spelling_on_disk_is_looked_up_part_by_part) {
  b.write("Upload/Sub/FILE.ZIP", "PK");
  b.write("Upload/file.zip", "PK");
  std::string root = b.root(), lroot = lowercase(root);
  // Each part is replaced by its spelling on disk, while doubled slashes and dot parts stay where
  // they are. From the first part that cannot be found, the rest is returned as given.
  struct { std::string path, want; } cases[] = {
      {lroot + "/upload/sub/file.zip", root + "/Upload/Sub/FILE.ZIP"},
      {lroot + "//upload/./sub/../sub/file.zip", root + "//Upload/./Sub/../Sub/FILE.ZIP"},
      {lroot + "/upload/file.zip", root + "/Upload/file.zip"},
      {lroot + "/upload/none.zip", root + "/Upload/none.zip"},   // the missing rest as given
      {lroot + "/upload/file.zip/x", root + "/Upload/file.zip/x"},
      {root + "/Upload/file.zip", root + "/Upload/file.zip"},     // exists as given
      {"", ""},
  };
  for (auto &c : cases) EXPECT_EQ(diskpath(c.path), c.want) << c.path;
  // A relative path is looked up from the current directory.
  platform::set_current_dir(root);
  EXPECT_EQ(diskpath("upload/sub/file.zip"), "Upload/Sub/FILE.ZIP");
}

TEST_F(hold, the_name_as_given_comes_before_its_lower_case_and_any_other_case) {
  b.write("up/FILE.ZIP", "upper");
  b.write("up/file.zip", "lower");
  b.write("up/Other.Zip", "mixed");
  struct { const char *name, *found; } cases[] = {
      {"FILE.ZIP", "up/FILE.ZIP"},  // exactly as given, though file.zip exists too
      {"file.zip", "up/file.zip"},
      {"File.Zip", "up/file.zip"},  // not as given: the lower-cased name
      {"OTHER.ZIP", "up/Other.Zip"}, // neither: the name on disk without regard to case
  };
  // For File.Zip the file opened is file.zip, yet name remains File.Zip. path says what is on
  // disk; name and matchpath follow the request.
  for (auto &c : cases) {
    upload(c.name, false);
    EXPECT_EQ(f.path, b.path(c.found)) << c.name;
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.matchpath, lowercase(b.path(std::string("up/") + c.name)));
  }
}

// A name that cannot stand on one line of the board's files is refused.
TEST(refusename, description_files_and_names_with_line_ends) {
  // A null reason marks a name that is accepted, for which refusename returns an empty string. The
  // description file's name is matched as a whole and without regard to case, so descript.ion.zip
  // passes. The space after \x1b ends the escape; without it the e of escape would be read as
  // another hex digit.
  struct { std::string name; const char *why; } cases[] = {
      {"DESCRIPT.ION", "that is the name of the board's description file."},
      {"two\nother.zip", "the name holds a line end, which the board's text files cannot keep."},
      {"cr\rother.zip", "the name holds a line end, which the board's text files cannot keep."},
      {"eof\x1a.zip", "the name holds a line end, which the board's text files cannot keep."},
      {"tab\tand\x1b escape.zip", nullptr},
      {"descript.ion.zip", nullptr},
  };
  for (auto &c : cases)
    EXPECT_EQ(refusename(c.name), c.why ? c.name + ": refused: " + c.why : std::string()) << c.name;
}
