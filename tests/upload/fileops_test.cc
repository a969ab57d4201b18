/*
 * Runs copy, copy2, move and freename against real files in the fixture's board tree and then
 * reads the tree back. The cases compare file content, the printed line and the descript.ion of
 * both directories, because copy and move treat a file and its description as one unit while copy2
 * leaves descriptions alone. Failing operations run inside crashoutput, and the checks after it
 * look at what is left on disk. Verbose output depends on the global runstate, so a case that
 * compares it sets the flag before it starts capturing.
 */
#include "base/runstate.h"
#include "config/settings.h"
#include "platform/dirs.h"
#include "platform/process.h"
#include "records/descfile.h"
#include "run/crash.h"
#include "support/inprocess.h"
#include "upload/fileops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>

namespace fs = std::filesystem;
using testsupport::crlf;

namespace {

using fileopscase = testsupport::inprocess;

TEST_F(fileopscase, copy_prints_one_line_and_copies_every_byte) {
  std::string data;
  // The cast keeps the low byte of i * 7. As 7 is odd, the first 256 rounds already give all 256
  // byte values, NUL, CR and LF among them, so a copy that handled the data as text would show.
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7);
  b.write("up/x.zip", data);
  // An empty source has no bytes to write, yet the copy must still create its destination.
  b.write("up/empty", "");
  runstate.verbose = true;
  testing::internal::CaptureStdout();
  copy(b.path("up/x.zip"), b.path("tmp/x.zip"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "** copy: " + b.path("up/x.zip") + " ->" + b.path("tmp/x.zip") + "\n");
  EXPECT_EQ(b.read("tmp/x.zip"), data);
  runstate.verbose = false;
  copy(b.path("up/empty"), b.path("tmp/empty"));
  EXPECT_TRUE(b.exists("tmp/empty"));
  EXPECT_EQ(b.read("tmp/empty"), "");
  // No temporary file is left beside the copies.
  EXPECT_EQ(b.tree("tmp"), (std::vector<std::string>{"descript.ion", "empty", "x.zip"}));
}

TEST_F(fileopscase, copy_files_the_description_under_the_source_name) {
  b.write("up/descript.ion", crlf({"X.ZIP Nice file"}));
  b.write("up/x.zip", "data");
  b.write("found/descript.ion", crlf({"x.zip Old", "y.zip Y"}));
  // The destination is renamed.zip, but the description goes under x.zip, the source's name. The
  // lookup matches X.ZIP without regard to case; the old x.zip line is dropped and the new one
  // goes to the end, so y.zip comes first.
  copy(b.path("up/x.zip"), b.path("found/renamed.zip"));
  EXPECT_EQ(b.read("found/descript.ion"), crlf({"y.zip Y", "x.zip Nice file"}));
  EXPECT_EQ(b.read("up/descript.ion"), crlf({"X.ZIP Nice file"}));
}

TEST_F(fileopscase, copy_of_a_file_without_a_line_removes_the_old_line) {
  b.write("up/x.zip", "data");
  // The old x.zip line describes the content that is about to be replaced. Kept, it would describe
  // the wrong file.
  b.write("found/descript.ion", crlf({"x.zip Old", "y.zip Y"}));
  copy(b.path("up/x.zip"), b.path("found/x.zip"));
  EXPECT_EQ(b.read("found/descript.ion"), crlf({"y.zip Y"}));
  EXPECT_EQ(b.read("up/descript.ion"), ""); // left behind by the lookup
}

TEST_F(fileopscase, copy2_carries_no_description) {
  b.write("up/descript.ion", crlf({"x.zip Nice"}));
  b.write("up/x.zip", "data");
  // The old content is longer than the four new bytes, so a destination that was overwritten but
  // not cut to length would keep a tail.
  b.write("found/old", "old content that is longer");
  runstate.verbose = true;
  testing::internal::CaptureStdout();
  copy2(b.path("up/x.zip"), b.path("found/old"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "** copy2 (rename): " + b.path("up/x.zip") + " ->" + b.path("found/old") + "\n");
  EXPECT_EQ(b.read("found/old"), "data");
  EXPECT_FALSE(b.exists("found/descript.ion"));
  EXPECT_TRUE(b.exists("up/x.zip"));
}

// The line leaves with the file: left behind, it would become the
// description of the next upload of that name.
TEST_F(fileopscase, move_carries_the_description_and_the_source_loses_its_line) {
  b.write("up/descript.ion", crlf({"a.zip A", "x.zip Nice file"}));
  b.write("up/x.zip", "zip data");
  b.mkdir("found");
  runstate.verbose = true;
  testing::internal::CaptureStdout();
  move(b.path("up/x.zip"), b.path("found/x.zip"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "** move: " + b.path("up/x.zip") + " ->" + b.path("found/x.zip") + "\n");
  EXPECT_FALSE(b.exists("up/x.zip"));
  EXPECT_EQ(b.read("found/x.zip"), "zip data");
  EXPECT_EQ(b.read("found/descript.ion"), crlf({"x.zip Nice file"}));
  // Only the moved file's line goes; the line of a.zip stays.
  EXPECT_EQ(b.read("up/descript.ion"), crlf({"a.zip A"}));
}

// The line's removal from a large descript.ion is worked out beside the
// move: the same lines in both directories as with a small one.
TEST_F(fileopscase, a_move_beside_a_large_descript_ion_carries_its_line_and_keeps_the_others) {
  std::vector<std::string> many;
  // These lines come to roughly 90 KB in each directory. None of them names x.zip, so all 3000
  // must survive on both sides.
  for (int i = 0; i < 3000; ++i) many.push_back("f" + std::to_string(i) + ".zip A file of the board");
  b.write("up/descript.ion", crlf(many) + crlf({"x.zip Nice file"}));
  b.write("found/descript.ion", crlf(many));
  b.write("up/x.zip", "zip data");
  EXPECT_EQ(move(b.path("up/x.zip"), b.path("found/x.zip")), b.path("found/x.zip"));
  EXPECT_EQ(b.read("found/x.zip"), "zip data");
  // Comparing inside EXPECT_TRUE keeps a failure from printing both large texts.
  EXPECT_TRUE(b.read("found/descript.ion") == crlf(many) + crlf({"x.zip Nice file"}));
  EXPECT_TRUE(b.read("up/descript.ion") == crlf(many));
  EXPECT_EQ(b.tree("up"), (std::vector<std::string>{"descript.ion"}));
}

TEST_F(fileopscase, a_move_never_replaces_a_file_and_finds_a_free_name) {
  b.write("up/descript.ion", crlf({"x.zip The new one"}));
  // X.ZIP differs from x.zip only in case and still counts as taken. With x1.zip taken too, the
  // first free name is x2.zip. The move returns that path and files the description under it.
  b.write("found/X.ZIP", "the first sample");
  b.write("found/x1.zip", "another");
  b.write("found/descript.ion", crlf({"x.zip The first one", "x1.zip Another"}));
  b.write("up/x.zip", "the second sample");
  EXPECT_EQ(move(b.path("up/x.zip"), b.path("found/x.zip")), b.path("found/x2.zip"));
  EXPECT_EQ(b.read("found/X.ZIP"), "the first sample");
  EXPECT_EQ(b.read("found/x1.zip"), "another");
  EXPECT_EQ(b.read("found/x2.zip"), "the second sample");
  EXPECT_EQ(b.read("found/descript.ion"), crlf({"x.zip The first one", "x1.zip Another", "x2.zip The new one"}));
  EXPECT_FALSE(b.exists("up/x.zip"));
  EXPECT_EQ(b.tree("found"), (std::vector<std::string>{"X.ZIP", "descript.ion", "x1.zip", "x2.zip"}));
}

// The number goes before the last extension. GAMENAME with 10 would need ten characters, so it is
// cut to GAMENA10; a base already longer than eight is not cut to eight. The dot that starts
// .hidden begins no extension. In the last row 251 letters, the digit and .zip would make 256
// bytes, so one letter goes.
TEST(freename, a_number_ends_the_name_within_eight_characters_where_it_fits) {
  std::string longname(250, 'n');
  struct { std::string name; int n; std::string want; } cases[] = {
      {"GAME.ZIP", 1, "GAME1.ZIP"},
      {"GAMENAME.ZIP", 1, "GAMENAM1.ZIP"},
      {"GAMENAME.ZIP", 10, "GAMENA10.ZIP"},
      {"GAMENAM.ZIP", 12, "GAMENA12.ZIP"},
      {"a-long-name.tar.gz", 3, "a-long-name.tar3.gz"},
      {"README", 2, "README2"},
      {".hidden", 1, ".hidden1"},
      {longname + ".zip", 1, longname + "1.zip"},
      {longname + "n.zip", 1, longname + "1.zip"}, // 255 bytes at most
  };
  for (auto &c : cases) EXPECT_EQ(freename(c.name, c.n), c.want) << c.name << " " << c.n;
}

TEST_F(fileopscase, move_of_a_link_moves_its_content_and_keeps_the_target) {
  b.write("outside/real.zip", "real data");
  b.mkdir("up");
  fs::create_symlink(b.path("outside/real.zip"), b.path("up/x.zip"));
  move(b.path("up/x.zip"), b.path("tmp/x.zip"));
  EXPECT_FALSE(b.exists("up/x.zip"));
  // The destination must be a regular file with the content. A plain rename would have moved the
  // link itself.
  EXPECT_FALSE(fs::is_symlink(b.path("tmp/x.zip")));
  EXPECT_EQ(b.read("tmp/x.zip"), "real data");
  EXPECT_EQ(b.read("outside/real.zip"), "real data");
}

TEST_F(fileopscase, source_and_destination_that_are_one_file_stay_as_they_are) {
  b.write("up/x.zip", "precious");
  fs::create_symlink(b.path("up/x.zip"), b.path("tmp/alias.zip"));
  fs::create_hard_link(b.path("up/x.zip"), b.path("tmp/hard.zip"));
  // The five calls name one file by the same path, a symbolic link, a hard link and a path with a
  // dot in it. Comparing the strings would catch only the first. Opening the destination for
  // writing would empty the source, and a move would then delete the only data.
  copy(b.path("up/x.zip"), b.path("up/x.zip"));
  copy2(b.path("up/x.zip"), b.path("tmp/alias.zip"));
  move(b.path("up/x.zip"), b.path("tmp/alias.zip"));
  move(b.path("up/x.zip"), b.path("tmp/hard.zip"));
  move(b.path("up/./x.zip"), b.path("up/x.zip"));
  EXPECT_EQ(b.read("up/x.zip"), "precious");
  EXPECT_TRUE(fs::is_symlink(b.path("tmp/alias.zip")));
}

TEST_F(fileopscase, a_move_to_where_the_file_cannot_go_keeps_the_source) {
  struct row {
    // The first destination lies in a directory that does not exist, the second below a regular
    // file.
    const char *dst;
  } rows[] = {{"nodir/x.zip"}, {"up/plainfile/x.zip"}};
  b.write("up/descript.ion", crlf({"x.zip Nice"}));
  b.write("up/x.zip", "zip data");
  b.write("up/plainfile", "a file, not a directory");
  // Both rows use the same source, so the second also relies on the first having left the file and
  // its line in place.
  for (auto &r : rows) {
    crashoutput([&] { move(b.path("up/x.zip"), b.path(r.dst)); });
    EXPECT_EQ(b.read("up/x.zip"), "zip data") << r.dst;
    EXPECT_EQ(b.read("up/descript.ion"), crlf({"x.zip Nice"})) << r.dst;
  }
}

// The 10000 bytes are well over the 4000 byte limit set by the cases below, so the write stops
// partway.
std::string bigdata() {
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>('a' + i % 26);
  return data;
}

// RLIMIT_FSIZE makes the write of the copy come up short (EFBIG, with
// SIGXFSZ ignored), as a full disk would.
TEST_F(fileopscase, a_short_copy_keeps_source_and_old_destination_and_ends_in_the_crash_handler) {
  std::string data = bigdata();
  b.write("up/x.zip", data);
  b.write("found/x.zip", "an older upload");
  crashoutput([&] {
    struct rlimit lim = {4000, 4000};
    setrlimit(RLIMIT_FSIZE, &lim);
    copy(b.path("up/x.zip"), b.path("found/x.zip"));
  });
  EXPECT_EQ(b.read("up/x.zip"), data);
  // The older upload must outlive the failed copy, so the new content may not be written straight
  // over it. The tree check below also rules out a partial file left beside it.
  EXPECT_EQ(b.read("found/x.zip"), "an older upload");
  EXPECT_EQ(b.tree("found"), (std::vector<std::string>{"x.zip"}));
}

TEST_F(fileopscase, a_short_move_across_file_systems_keeps_the_source) {
  std::error_code ec;
  std::string other = "/dev/shm";
  // A rename cannot cross file systems, so this move has to copy and then delete. Without a
  // writable /dev/shm that path cannot be reached and the case is skipped.
  if (!fs::is_directory(other, ec) || platform::run_program({"test", "-w", other}) != 0)
    GTEST_SKIP() << "no second file system";
  // The last part of the fixture's root goes into the name, so that runs with different roots do
  // not share a directory.
  std::string dir = other + "/kelvra-fileops-" + fs::path(b.root()).filename().string();
  fs::create_directory(dir);
  std::string data = bigdata();
  {
    // The stream closes at the end of this block, which puts all the data in the file before the
    // move reads it.
    std::ofstream f(dir + "/x.zip", std::ios::binary);
    f << data;
  }
  b.mkdir("found");
  crashoutput([&] {
    // The hard limit is lowered as well, and an ordinary process cannot raise it again. The move
    // after this block can succeed only because the limit stays within crashoutput.
    struct rlimit lim = {4000, 4000};
    setrlimit(RLIMIT_FSIZE, &lim);
    move(dir + "/x.zip", b.path("found/x.zip"));
  });
  EXPECT_EQ(testsupport::readfile(dir + "/x.zip"), data);
  EXPECT_EQ(b.tree("found"), std::vector<std::string>{});

  // Without the limit the move completes and removes the source.
  move(dir + "/x.zip", b.path("found/x.zip"));
  EXPECT_EQ(b.read("found/x.zip"), data);
  EXPECT_FALSE(fs::exists(dir + "/x.zip"));
  // This directory lies outside the fixture's tree, so the case removes it itself. With the error
  // code argument a failure to remove it does not throw.
  fs::remove_all(dir, ec);
}

} // namespace
