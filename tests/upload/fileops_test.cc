#include "config/settings.h"
#include "frame/crash.h"
#include "frame/runstate.h"
#include "platform/dirs.h"
#include "platform/process.h"
#include "records/descfile.h"
#include "support/inprocess.h"
#include "upload/fileops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/resource.h>

namespace fs = std::filesystem;
using testsupport::crlf;

namespace {

struct fileopscase : testsupport::inprocess {
  // Every name below the directory, relative to it, links not followed.
  std::vector<std::string> tree(const std::string &rel) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(b.path(rel), ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
      names.push_back(fs::relative(it->path(), b.path(rel)).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Ends the statement like a run-time failure does: status 0, "crash" in sout5.
};

TEST_F(fileopscase, removetree_removes_everything_inside_and_follows_no_link) {
  b.write("outside/keep.txt", "kept");
  b.write("outside/sub/deeper.txt", "kept too");
  b.write("tmp/5/one", "1");
  b.write("tmp/5/two", "2");
  b.write("tmp/5/sub/three", "3");
  b.write("tmp/5/sub/deep/four", "4");
  fs::create_directory_symlink(b.path("outside"), b.path("tmp/5/linkdir"));
  fs::create_directory_symlink(b.path("outside"), b.path("tmp/5/sub/deep/linkdir"));
  fs::create_symlink(b.path("outside/keep.txt"), b.path("tmp/5/linkfile"));
  fs::create_symlink(b.path("nowhere"), b.path("tmp/5/dangling"));
  std::vector<std::string> before = tree("outside");

  removetree(b.path("tmp/5"));
  EXPECT_FALSE(b.exists("tmp/5"));
  EXPECT_TRUE(b.exists("tmp"));
  EXPECT_EQ(platform::current_dir(), b.path("tmp"));
  EXPECT_EQ(tree("outside"), before);
  EXPECT_EQ(b.read("outside/keep.txt"), "kept");
}

TEST_F(fileopscase, removetree_of_a_link_to_a_directory_leaves_the_target_alone) {
  b.write("outside/keep.txt", "kept");
  b.mkdir("outside/sub");
  fs::create_directory_symlink(b.path("outside"), b.path("tmp/5"));
  removetree(b.path("tmp/5"));
  EXPECT_EQ(tree("outside"), (std::vector<std::string>{"keep.txt", "sub"}));
  EXPECT_EQ(platform::current_dir(), b.path("tmp"));
}

TEST_F(fileopscase, removetree_of_a_missing_directory_only_makes_its_parent_current) {
  std::vector<std::string> before = tree("tmp");
  removetree(b.path("tmp/5"));
  EXPECT_EQ(tree("tmp"), before);
  EXPECT_EQ(platform::current_dir(), b.path("tmp"));
}

TEST_F(fileopscase, removetree_takes_a_relative_path) {
  b.write("tmp/5/sub/f", "x");
  platform::set_current_dir(b.path("tmp"));
  removetree("5");
  EXPECT_FALSE(b.exists("tmp/5"));
  EXPECT_EQ(platform::current_dir(), b.path("tmp"));
}

// A file that even root cannot delete (immutable) keeps its directory from
// being removed, as a read-only file does on the board's own system.
TEST_F(fileopscase, a_directory_that_cannot_be_removed_stops_the_walk_silently) {
  b.write("tmp/5/top", "t");
  b.write("tmp/5/sub/plain1", "1");
  b.write("tmp/5/sub/plain2", "2");
  b.write("tmp/5/sub/stuck", "s");
  if (platform::run_program({"chattr", "+i", b.path("tmp/5/sub/stuck")}) != 0)
    GTEST_SKIP() << "chattr +i is not available here";
  testing::internal::CaptureStdout();
  removetree(b.path("tmp/5"));
  std::string out = testing::internal::GetCapturedStdout();
  platform::run_program({"chattr", "-i", b.path("tmp/5/sub/stuck")});

  EXPECT_EQ(out, "");
  EXPECT_EQ(tree("tmp/5"), (std::vector<std::string>{"sub", "sub/stuck", "top"}));
  EXPECT_EQ(platform::current_dir(), b.path("tmp/5"));
}

TEST_F(fileopscase, deletefiles_and_firstsubdir_see_real_directories_only) {
  b.write("outside/keep.txt", "kept");
  b.write("d/file", "f");
  fs::create_directory_symlink(b.path("outside"), b.path("d/alink"));
  fs::create_symlink(b.path("outside/keep.txt"), b.path("d/flink"));
  std::string name;
  EXPECT_FALSE(firstsubdir(b.path("d"), name));
  b.mkdir("d/real");
  ASSERT_TRUE(firstsubdir(b.path("d"), name));
  EXPECT_EQ(name, "real");
  deletefiles(b.path("d"));
  EXPECT_EQ(tree("d"), (std::vector<std::string>{"real"}));
  EXPECT_EQ(tree("outside"), (std::vector<std::string>{"keep.txt"}));
  EXPECT_FALSE(firstsubdir(b.path("missing"), name));
}

TEST_F(fileopscase, parentdir_splits_at_the_last_separator) {
  b.mkdir("tmp/5");
  EXPECT_EQ(parentdir(b.path("tmp/5")), b.path("tmp"));
  EXPECT_EQ(platform::current_dir(), b.path("tmp"));
  EXPECT_EQ(parentdir("/tmp"), "/");
  // A bare name lies in the current directory, which stays current.
  platform::set_current_dir(b.path("up"));
  EXPECT_EQ(parentdir("name"), b.path("up"));
  EXPECT_EQ(platform::current_dir(), b.path("up"));
}

TEST_F(fileopscase, changedir_resolves_relative_paths_and_ignores_failure) {
  b.mkdir("up/a");
  changedir(b.path("up"));
  changedir("a/../a/.");
  EXPECT_EQ(platform::current_dir(), b.path("up/a"));
  changedir(b.path("missing"));
  EXPECT_EQ(platform::current_dir(), b.path("up/a"));
}

TEST_F(fileopscase, mkdir_creates_every_missing_level_and_says_so_once) {
  runstate.verbose2 = true;
  testing::internal::CaptureStdout();
  mkdir(b.path("up/new/dir"));
  mkdir(b.path("up/new/dir"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::is_directory(b.path("up/new/dir")));
  EXPECT_EQ(out, "mkdir: " + b.path("up/new/dir") + "\nmkdir: " + b.path("up/new/dir") + "\n");
  runstate.verbose2 = false;
  b.write("up/file", "x");
  mkdir(b.path("up/file/sub")); // a path through a file: nothing, no error
  EXPECT_EQ(b.read("up/file"), "x");
}

TEST_F(fileopscase, copy_prints_one_line_and_copies_every_byte) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7);
  b.write("up/x.zip", data);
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
  EXPECT_EQ(tree("tmp"), (std::vector<std::string>{"descript.ion", "empty", "x.zip"}));
}

TEST_F(fileopscase, copy_files_the_description_under_the_source_name) {
  b.write("up/descript.ion", crlf({"X.ZIP Nice file"}));
  b.write("up/x.zip", "data");
  b.write("found/descript.ion", crlf({"x.zip Old", "y.zip Y"}));
  copy(b.path("up/x.zip"), b.path("found/renamed.zip"));
  EXPECT_EQ(b.read("found/descript.ion"), crlf({"y.zip Y", "x.zip Nice file"}));
  EXPECT_EQ(b.read("up/descript.ion"), crlf({"X.ZIP Nice file"}));
}

TEST_F(fileopscase, copy_of_a_file_without_a_line_removes_the_old_line) {
  b.write("up/x.zip", "data");
  b.write("found/descript.ion", crlf({"x.zip Old", "y.zip Y"}));
  copy(b.path("up/x.zip"), b.path("found/x.zip"));
  EXPECT_EQ(b.read("found/descript.ion"), crlf({"y.zip Y"}));
  EXPECT_EQ(b.read("up/descript.ion"), ""); // left behind by the lookup
}

TEST_F(fileopscase, copy2_carries_no_description) {
  b.write("up/descript.ion", crlf({"x.zip Nice"}));
  b.write("up/x.zip", "data");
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

TEST_F(fileopscase, move_carries_the_description_and_the_source_keeps_its_line) {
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
  EXPECT_EQ(b.read("up/descript.ion"), crlf({"a.zip A", "x.zip Nice file"}));
}

TEST_F(fileopscase, move_of_a_link_moves_its_content_and_keeps_the_target) {
  b.write("outside/real.zip", "real data");
  b.mkdir("up");
  fs::create_symlink(b.path("outside/real.zip"), b.path("up/x.zip"));
  move(b.path("up/x.zip"), b.path("tmp/x.zip"));
  EXPECT_FALSE(b.exists("up/x.zip"));
  EXPECT_FALSE(fs::is_symlink(b.path("tmp/x.zip")));
  EXPECT_EQ(b.read("tmp/x.zip"), "real data");
  EXPECT_EQ(b.read("outside/real.zip"), "real data");
}

TEST_F(fileopscase, source_and_destination_that_are_one_file_stay_as_they_are) {
  b.write("up/x.zip", "precious");
  fs::create_symlink(b.path("up/x.zip"), b.path("tmp/alias.zip"));
  fs::create_hard_link(b.path("up/x.zip"), b.path("tmp/hard.zip"));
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
    const char *dst;
  } rows[] = {{"nodir/x.zip"}, {"up/plainfile/x.zip"}};
  b.write("up/descript.ion", crlf({"x.zip Nice"}));
  b.write("up/x.zip", "zip data");
  b.write("up/plainfile", "a file, not a directory");
  for (auto &r : rows) {
    crashoutput([&] { move(b.path("up/x.zip"), b.path(r.dst)); });
    EXPECT_EQ(b.read("up/x.zip"), "zip data") << r.dst;
    EXPECT_EQ(b.read("up/descript.ion"), crlf({"x.zip Nice"})) << r.dst;
  }
}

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
  EXPECT_EQ(b.read("found/x.zip"), "an older upload");
  EXPECT_EQ(tree("found"), (std::vector<std::string>{"x.zip"}));
}

TEST_F(fileopscase, a_short_move_across_file_systems_keeps_the_source) {
  std::error_code ec;
  std::string other = "/dev/shm";
  if (!fs::is_directory(other, ec) || platform::run_program({"test", "-w", other}) != 0)
    GTEST_SKIP() << "no second file system";
  std::string dir = other + "/kelvra-fileops-" + fs::path(b.root()).filename().string();
  fs::create_directory(dir);
  std::string data = bigdata();
  {
    std::ofstream f(dir + "/x.zip", std::ios::binary);
    f << data;
  }
  b.mkdir("found");
  crashoutput([&] {
    struct rlimit lim = {4000, 4000};
    setrlimit(RLIMIT_FSIZE, &lim);
    move(dir + "/x.zip", b.path("found/x.zip"));
  });
  std::ifstream f(dir + "/x.zip", std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(kept, data);
  EXPECT_EQ(tree("found"), std::vector<std::string>{});

  // Without the limit the move completes and removes the source.
  move(dir + "/x.zip", b.path("found/x.zip"));
  EXPECT_EQ(b.read("found/x.zip"), data);
  EXPECT_FALSE(fs::exists(dir + "/x.zip"));
  fs::remove_all(dir, ec);
}

} // namespace
