// The copy of a file's rest into another: every byte, from where each
// handle stands, by the kernel or block by block, and what stopped it.
// Appends to a file there or missing. Rewrites in place of a file no one
// else has open.
#include "platform/files.h"
#include "support/board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::tempboard;

namespace {
std::string pattern(size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (char &c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

platform::filehandle openfd(const std::string &path, int flags) {
  return platform::filehandle(::open(path.c_str(), flags | O_CLOEXEC, 0644), path);
}

// The tree that lies on a file system other than the board's, or "".
std::string otherfilesystem(const std::string &board) {
  struct stat a {}, b {};
  if (::stat(board.c_str(), &a) != 0) return "";
  for (const char *dir : {"/dev/shm", "/run", "/tmp", "/var/tmp"})
    if (::stat(dir, &b) == 0 && b.st_dev != a.st_dev && ::access(dir, W_OK) == 0) return dir;
  return "";
}
} // namespace

TEST(try_copy_rest, copies_from_where_the_source_stands_to_where_the_destination_does) {
  tempboard b;
  struct lengths {
    size_t size, skip;
    int append; // the destination open for appending, which the kernel's copy refuses
  };
  for (lengths l : {lengths{0, 0, 0}, {1, 0, 0}, {3 * 1024 * 1024 + 7, 0, 0}, {200000, 65537, 0}, {200000, 3, O_APPEND}}) {
    std::string data = pattern(l.size);
    b.write("src", data);
    b.write("dst", "head:");
    platform::filehandle in = openfd(b.path("src"), O_RDONLY);
    platform::filehandle out = openfd(b.path("dst"), O_WRONLY | l.append);
    ASSERT_TRUE(in.open() && out.open());
    ASSERT_EQ(::lseek(out.fd(), 0, SEEK_END), 5);
    ASSERT_EQ(::lseek(in.fd(), static_cast<off_t>(l.skip), SEEK_SET), static_cast<off_t>(l.skip));
    EXPECT_EQ(platform::try_copy_rest(in, out), platform::copyfault::none) << l.size;
    out.close();
    EXPECT_EQ(b.read("dst"), "head:" + data.substr(l.skip)) << l.size;
  }
}

TEST(try_copy_rest, a_source_the_kernel_cannot_copy_from_goes_block_by_block) {
  tempboard b;
  std::string data = pattern(100000);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  platform::filehandle in(p[0], "pipe");
  b.write("dst", "");
  platform::filehandle out = openfd(b.path("dst"), O_WRONLY);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    size_t done = 0;
    while (done < data.size()) {
      ssize_t w = ::write(p[1], data.data() + done, data.size() - done);
      if (w <= 0) ::_exit(1);
      done += static_cast<size_t>(w);
    }
    ::_exit(0);
  }
  ::close(p[1]);
  EXPECT_EQ(platform::try_copy_rest(in, out), platform::copyfault::none);
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.close();
  EXPECT_EQ(b.read("dst"), data);
}

TEST(try_copy_rest, another_file_system_gets_every_byte) {
  tempboard b;
  std::string other = otherfilesystem(b.root());
  if (other.empty()) GTEST_SKIP() << "no second file system";
  std::string data = pattern(1024 * 1024 + 3);
  b.write("src", data);
  std::string dst = other + "/kelvra-copy-" + std::to_string(::getpid());
  platform::filehandle in = openfd(b.path("src"), O_RDONLY);
  platform::filehandle out = openfd(dst, O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_TRUE(out.open()) << dst;
  EXPECT_EQ(platform::try_copy_rest(in, out), platform::copyfault::none);
  out.close();
  EXPECT_EQ(platform::read_whole(dst), data);
  ::unlink(dst.c_str());
}

// A size limit stops the writes as a full disk would: the fault is the
// write's, not the read's, so the caller reports a full disk.
TEST(try_copy_rest, a_size_limit_is_a_write_fault) {
  tempboard b;
  b.write("src", pattern(256 * 1024));
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {100 * 1024, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    platform::filehandle in = openfd(b.path("src"), O_RDONLY);
    platform::filehandle out = openfd(b.path("dst"), O_WRONLY | O_CREAT | O_TRUNC);
    ::_exit(platform::try_copy_rest(in, out) == platform::copyfault::write ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Appending opens a file that is there without making it, and makes one
// that is missing; what is no file to append to is refused.
TEST(append, to_a_file_there_or_missing_and_never_to_a_directory) {
  tempboard b;
  b.write("there", "old\n");
  b.mkdir("dir");
  ASSERT_EQ(::symlink(b.path("target").c_str(), b.path("dangling").c_str()), 0);
  struct appendcase {
    const char *name, *before, *after;
    bool ok;
  };
  for (appendcase c : {appendcase{"there", "old\n", "old\nnew\n", true}, {"missing", nullptr, "new\n", true},
                       {"dangling", nullptr, "new\n", true}, {"dir", nullptr, nullptr, false}}) {
    EXPECT_EQ(platform::append_once(b.path(c.name), "new\n"), c.ok) << c.name;
    if (c.after) {
      EXPECT_EQ(platform::read_whole(b.path(c.name)), c.after) << c.name;
    }
    platform::filehandle f = platform::try_open_append(b.path(c.name));
    EXPECT_EQ(f.open(), c.ok) << c.name;
  }
  struct stat st {};
  ASSERT_EQ(::stat(b.path("missing").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~[] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }());
}

// A file is written over in place only where no reader can see it torn:
// a regular file that no other descriptor holds open. Anything else is
// left as it was, and a link is never followed.
TEST(rewrite_unopened, writes_only_a_file_no_one_else_has_open) {
  tempboard b;
  b.write("free", "the old and longer content\n");
  b.write("held", "held content\n");
  b.write("target", "target content\n");
  b.mkdir("dir");
  ASSERT_EQ(::symlink(b.path("target").c_str(), b.path("link").c_str()), 0);
  platform::filehandle reader = openfd(b.path("held"), O_RDONLY);
  ASSERT_TRUE(reader.open());
  struct rewritecase {
    const char *name;
    bool written;
    const char *after; // nullptr: not a file to read
  };
  for (rewritecase c : {rewritecase{"free", true, "new\n"}, {"held", false, "held content\n"},
                        {"missing", false, nullptr}, {"dir", false, nullptr}, {"link", false, "target content\n"}}) {
    EXPECT_EQ(platform::rewrite_unopened(b.path(c.name), "new\n"), c.written) << c.name;
    if (c.after) {
      EXPECT_EQ(platform::read_whole(b.path(c.name)), c.after) << c.name;
    }
  }
  EXPECT_TRUE(b.exists("link") && !b.exists("missing"));
  EXPECT_EQ(b.read("target"), "target content\n");
  // Once the reader has let go, the file is free again.
  reader.close();
  EXPECT_TRUE(platform::rewrite_unopened(b.path("held"), "new\n"));
  EXPECT_EQ(b.read("held"), "new\n");
}

// A file written over in place is one of the process's own: a second
// name (a hard link) would carry the write into another node's file or one
// outside the board. Both ways of writing in place refuse it and a link.
TEST(rewrite_unopened, never_writes_a_file_that_has_another_name) {
  using rewrite = bool (*)(const std::string &, const std::string &);
  for (rewrite write : {rewrite(platform::rewrite_unopened), rewrite(platform::rewrite_in_place)}) {
    tempboard b;
    b.write("sout2", "ok\r\nvirus\r\n");
    b.write("own", "old\r\n");
    ASSERT_EQ(::link(b.path("sout2").c_str(), b.path("spare").c_str()), 0);
    ASSERT_EQ(::symlink(b.path("sout2").c_str(), b.path("symlink").c_str()), 0);
    EXPECT_FALSE(write(b.path("spare"), "run\r\n"));
    EXPECT_FALSE(write(b.path("symlink"), "run\r\n"));
    EXPECT_EQ(b.read("sout2"), "ok\r\nvirus\r\n");
    EXPECT_TRUE(write(b.path("own"), "new\r\n"));
    EXPECT_EQ(b.read("own"), "new\r\n");
  }
}

// Run as root on a board owned by its user, a file Kelvra makes is given to
// the directory's owner: it stays Kelvra's own to write over in place (the
// end of a run on a full disk), while one of a third owner does not.
TEST(rewrite_unopened, as_root_a_file_given_to_the_directory_owner_is_still_its_own) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another owner";
  using rewrite = bool (*)(const std::string &, const std::string &);
  for (rewrite write : {rewrite(platform::rewrite_unopened), rewrite(platform::rewrite_in_place)}) {
    tempboard b;
    b.mkdir("tmp");
    ASSERT_EQ(::chown(b.path("tmp").c_str(), 4242, 4242), 0);
    {
      platform::filehandle f = platform::create_new(b.path("tmp/srun5"));
      ASSERT_TRUE(f.open());
      ASSERT_TRUE(platform::try_write_all(f, "run\r\n", 5));
    }
    struct stat st {};
    ASSERT_EQ(::stat(b.path("tmp/srun5").c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 4242u);
    b.write("tmp/other", "x\r\n");
    ASSERT_EQ(::chown(b.path("tmp/other").c_str(), 4343, 4343), 0);
    EXPECT_TRUE(write(b.path("tmp/srun5"), "-\r\n"));
    EXPECT_EQ(b.read("tmp/srun5"), "-\r\n");
    EXPECT_FALSE(write(b.path("tmp/other"), "y\r\n"));
    EXPECT_EQ(b.read("tmp/other"), "x\r\n");
  }
}

// Whether a file renamed over another is written before the rename is
// kept, as the kernel says of each kind of file system: only ext4 with its
// journal in ordered or journal mode and auto_da_alloc, as mounted by
// default, says so.
TEST(rename_keeps_data, only_on_ext4_with_its_journal_ordered_and_auto_da_alloc) {
  if (::geteuid() != 0 || ::system("command -v mkfs.ext4 > /dev/null") != 0) GTEST_SKIP() << "needs root and mkfs.ext4";
  tempboard b;
  struct fscase {
    const char *what, *mkfs, *options;
    bool keeps;
  };
  int mounted = 0;
  for (fscase c : {fscase{"default ext4", "", "", true}, {"data=journal", "", "data=journal", true},
                   {"noauto_da_alloc", "", "noauto_da_alloc", false}, {"data=writeback", "", "data=writeback", false},
                   {"no journal", "-O ^has_journal", "", false}, {"tmpfs", nullptr, "size=1m", false}}) {
    std::string dir = b.path(std::string("fs") + std::to_string(mounted++));
    b.mkdir(dir.substr(b.root().size() + 1));
    std::string mount;
    if (c.mkfs) {
      std::string image = dir + ".img";
      std::string make = "truncate -s 16M '" + image + "' && mkfs.ext4 -q " + c.mkfs + " '" + image + "' > /dev/null 2>&1";
      ASSERT_EQ(::system(make.c_str()), 0) << c.what;
      mount = std::string("mount -o loop") + (*c.options ? std::string(",") + c.options : "") + " '" + image + "' '" + dir + "'";
    } else {
      mount = std::string("mount -t tmpfs -o ") + c.options + " tmpfs '" + dir + "'";
    }
    if (::system((mount + " 2> /dev/null").c_str()) != 0) GTEST_SKIP() << "cannot mount here: " << c.what;
    EXPECT_EQ(platform::rename_keeps_data(dir), c.keeps) << c.what;
    EXPECT_EQ(::system(("umount '" + dir + "'").c_str()), 0) << c.what;
  }
  EXPECT_FALSE(platform::rename_keeps_data(b.path("missing")));
}

// The nested-archive look at every unpacked file writes nothing: a file
// of this user's keeps an access time that a read would have moved (one
// older than its change, as relatime moves it).
TEST(open_to_peek, a_file_of_this_user_keeps_its_access_time) {
  tempboard b;
  b.write("f", "PK\x03\x04 head");
  struct timespec old[2] = {{1000000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, b.path("f").c_str(), old, 0), 0);
  platform::filehandle f = platform::open_to_peek(b.path("f"));
  ASSERT_TRUE(f.open());
  char buf[4];
  ASSERT_EQ(::read(f.fd(), buf, sizeof buf), 4);
  f.close();
  struct stat st;
  ASSERT_EQ(::stat(b.path("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000);
  EXPECT_FALSE(platform::open_to_peek(b.path("missing")).open());
}
