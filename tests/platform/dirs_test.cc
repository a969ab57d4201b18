// What a directory tree takes, as the growth watch of an unpack measures
// it: links are not followed, and no depth or path length hides a file.
#include "platform/dirs.h"
#include "support/board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::tempboard;

namespace {
constexpr int64_t mib = 1024 * 1024;

void makefile(const std::string &path, int64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  std::string block(64 * 1024, 'x');
  for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size()))
    ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  ::close(fd);
}
} // namespace

TEST(tree_bytes, counts_files_below_and_never_follows_a_link) {
  tempboard b;
  b.mkdir("tree/sub/deeper");
  b.mkdir("elsewhere");
  makefile(b.path("tree/a"), 1 * mib);
  makefile(b.path("tree/sub/deeper/b"), 2 * mib);
  makefile(b.path("elsewhere/big"), 8 * mib);
  ASSERT_EQ(::symlink(b.path("elsewhere/big").c_str(), b.path("tree/filelink").c_str()), 0);
  ASSERT_EQ(::symlink(b.path("elsewhere").c_str(), b.path("tree/dirlink").c_str()), 0);
  int64_t n = platform::tree_bytes(b.path("tree"));
  EXPECT_GE(n, 3 * mib);
  EXPECT_LT(n, 4 * mib);
  EXPECT_EQ(platform::tree_bytes(b.path("tree/dirlink")), 0); // not a real directory
  EXPECT_EQ(platform::tree_bytes(b.path("missing")), 0);
}

TEST(tree_bytes, a_sparse_file_counts_its_size) {
  tempboard b;
  b.mkdir("tree");
  int fd = ::open(b.path("tree/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 64 * mib), 0);
  ::close(fd);
  EXPECT_GE(platform::tree_bytes(b.path("tree")), 64 * mib);
}

// 120 levels of 60-byte names below top (7,320 bytes of path, longer than
// the system takes), made one level at a time from the level above: the
// deepest directory open, or -1.
static int deeptree(const std::string &top) {
  const std::string name(60, 'd');
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 120 && fd >= 0; ++level) {
    int sub = ::mkdirat(fd, name.c_str(), 0755) == 0 ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY) : -1;
    ::close(fd);
    fd = sub;
  }
  return fd;
}

// A tree whose paths are longer than the system takes, made one level at
// a time from the level above.
TEST(tree_bytes, a_tree_deeper_than_any_path_is_counted_whole) {
  tempboard b;
  b.mkdir("tree");
  int fd = deeptree(b.path("tree"));
  ASSERT_GE(fd, 0);
  int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::ftruncate(file, 5 * mib), 0);
  ::close(file);
  ::close(fd);
  EXPECT_GE(platform::tree_bytes(b.path("tree")), 5 * mib);
  EXPECT_EQ(std::system(("rm -rf '" + b.path("tree") + "'").c_str()), 0);
}

// What a virus scanner is handed: regular files holding a byte, at their
// depth, however long the paths; an empty file, a link and a FIFO are not
// counted, and a directory that cannot be entered makes the count partial.
TEST(count_files, counts_the_files_a_scanner_reads_and_how_deep_they_lie) {
  tempboard b;
  b.write("tree/a", "x");
  b.write("tree/sub/b", "x");
  b.write("tree/sub/deeper/c", "x");
  b.write("tree/empty", "");
  b.write("elsewhere/big", "x");
  ASSERT_EQ(::symlink(b.path("elsewhere/big").c_str(), b.path("tree/filelink").c_str()), 0);
  ASSERT_EQ(::symlink(b.path("elsewhere").c_str(), b.path("tree/dirlink").c_str()), 0);
  ASSERT_EQ(::mkfifo(b.path("tree/fifo").c_str(), 0644), 0);
  struct { int depth; int64_t deeper; } cases[] = {{0, 2}, {1, 1}, {2, 0}};
  for (auto &c : cases) {
    platform::filecount n = platform::count_files(b.path("tree"), c.depth);
    EXPECT_EQ(n.files, 3) << c.depth;
    EXPECT_EQ(n.deeper, c.deeper) << c.depth;
    EXPECT_TRUE(n.whole) << c.depth;
  }
  EXPECT_FALSE(platform::count_files(b.path("tree/dirlink"), 0).whole); // not a real directory
  EXPECT_FALSE(platform::count_files(b.path("missing"), 0).whole);
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(b.path("tree/sub").c_str(), 0), 0);
    EXPECT_FALSE(platform::count_files(b.path("tree"), 0).whole);
    ASSERT_EQ(::chmod(b.path("tree/sub").c_str(), 0755), 0);
  }
}

TEST(count_files, a_file_below_a_path_longer_than_the_system_takes_is_counted) {
  tempboard b;
  b.mkdir("tree");
  int fd = deeptree(b.path("tree"));
  ASSERT_GE(fd, 0);
  int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "x", 1), 1);
  ::close(file);
  ::close(fd);
  platform::filecount n = platform::count_files(b.path("tree"), 119);
  EXPECT_EQ(n.files, 1);
  EXPECT_EQ(n.deeper, 1); // 120 directories down
  EXPECT_TRUE(n.whole);
  EXPECT_EQ(std::system(("rm -rf '" + b.path("tree") + "'").c_str()), 0);
}

// A directory of many files is emptied whole: every file and
// subdirectory goes, and a link goes without its target.
TEST(empty_tree, a_directory_of_many_files_is_emptied_whole) {
  tempboard b;
  b.mkdir("tree/sub");
  b.write("elsewhere/kept", "x");
  for (int i = 0; i < 2500; ++i) b.write("tree/f" + std::to_string(i), "x");
  for (int i = 0; i < 1200; ++i) b.write("tree/sub/g" + std::to_string(i), "x");
  ASSERT_EQ(::symlink(b.path("elsewhere").c_str(), b.path("tree/dirlink").c_str()), 0);
  EXPECT_TRUE(platform::empty_tree(b.path("tree")));
  EXPECT_TRUE(platform::list_dir(b.path("tree")).empty());
  EXPECT_TRUE(b.exists("elsewhere/kept"));
}

// One walk opens a tree up and measures it: a directory no one may enter
// and a file no one may read become this user's to read and remove, and
// the bytes are those tree_bytes finds once they are.
TEST(open_tree_bytes, opens_the_tree_and_measures_it_in_one_walk) {
  tempboard b;
  b.mkdir("tree/shut/deeper");
  makefile(b.path("tree/shut/deeper/a"), 1 * mib);
  makefile(b.path("tree/unreadable"), 2 * mib);
  ASSERT_EQ(::chmod(b.path("tree/unreadable").c_str(), 0), 0);
  ASSERT_EQ(::chmod(b.path("tree/shut/deeper").c_str(), 0), 0);
  ASSERT_EQ(::chmod(b.path("tree/shut").c_str(), 0), 0);
  int64_t n = platform::open_tree_bytes(b.path("tree"));
  EXPECT_GE(n, 3 * mib);
  EXPECT_LT(n, 4 * mib);
  EXPECT_EQ(n, platform::tree_bytes(b.path("tree")));
  struct stat st;
  for (const char *d : {"tree/shut", "tree/shut/deeper"}) {
    ASSERT_EQ(::stat(b.path(d).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0700, 0700u) << d;
  }
  ASSERT_EQ(::stat(b.path("tree/unreadable").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & 0400);
  EXPECT_LT(platform::open_tree_bytes(b.path("missing")), 0);
}
