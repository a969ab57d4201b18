// A replaced file is the old one or the new one for every reader, and a
// failed replacement leaves the old one and nothing else.
#include "base/replacefile.h"
#include "base/textfile.h"
#include "platform/threads.h"
#include "support/inprocess.h"
#include "support/waituntil.h"

#include <atomic>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

using replacing = testsupport::inprocess;

namespace {
// The two ways a file is replaced: renamed over the old one, or swapped
// with it.
const std::function<void(const std::string &, const std::string &)> replacers[] = {
    [](const std::string &p, const std::string &d) { replacefile(p, d); },
    [](const std::string &p, const std::string &d) { swapinfile(p, d); },
};
} // namespace

TEST_F(replacing, the_new_content_takes_the_old_file_s_place_and_permissions) {
  // A swap keeps the old content beside the file, under a dot name.
  const std::vector<std::string> left[] = {{"sout5"}, {".kelvra-spare-sout5", "sout5"}};
  for (size_t i = 0; i < std::size(replacers); ++i) {
    auto &replace = replacers[i];
    b.write("tmp/sout5", "old\r\n");
    fs::permissions(b.path("tmp/sout5"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::ifstream held(b.path("tmp/sout5"), std::ios::binary); // opened before
    replace(b.path("tmp/sout5"), "ok\r\nFoo Bar\r\n");
    EXPECT_EQ(b.read("tmp/sout5"), "ok\r\nFoo Bar\r\n");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), "old\r\n");
    EXPECT_EQ(fs::status(b.path("tmp/sout5")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(b.tree("tmp"), left[i]);
    fs::remove(b.path("tmp/.kelvra-spare-sout5"));
  }
  writelines(b.path("tmp/sout5"), {"ok", "Foo Bar"});
  EXPECT_EQ(b.read("tmp/sout5"), "ok\r\nFoo Bar\r\n");
}

// The old content kept beside a swapped file takes the next content in
// place of a new file, but only while no reader has it open: a reader of
// an older content keeps it whole, and the next swap makes a new file.
TEST_F(replacing, a_swap_reuses_the_old_file_only_when_no_reader_holds_it) {
  auto ino = [&](const char *rel) {
    struct stat st {};
    return ::stat(b.path(rel).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  b.write("tmp/sout5", "one\r\n");
  swapinfile(b.path("tmp/sout5"), "two\r\n");
  auto spare = ino("tmp/.kelvra-spare-sout5");
  std::ifstream held(b.path("tmp/sout5"), std::ios::binary); // holds "two"
  swapinfile(b.path("tmp/sout5"), "three\r\n");
  EXPECT_EQ(ino("tmp/sout5"), spare); // the free old file, written over
  swapinfile(b.path("tmp/sout5"), "four\r\n");
  EXPECT_EQ(b.read("tmp/sout5"), "four\r\n");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), "two\r\n");
  EXPECT_EQ(b.read("tmp/.kelvra-spare-sout5"), "three\r\n");
  EXPECT_EQ(b.tree("tmp"), (std::vector<std::string>{".kelvra-spare-sout5", "sout5"}));
}

// A new file put only where no file is gets that one name and no other on
// the way (no temporary name a later sweep could take for a leftover), and
// never replaces one that is there.
TEST_F(replacing, a_new_file_gets_its_one_name_and_never_replaces_another) {
  b.write("tmp/taken", "there\r\n");
  for (const char *name : {"tmp/free", "tmp/taken"}) {
    replacement r(b.path(name));
    ASSERT_TRUE(r.write("new\r\n", 5));
    EXPECT_EQ(r.commitnew(true), std::string(name) == "tmp/free") << name;
  }
  EXPECT_EQ(b.read("tmp/free"), "new\r\n");
  EXPECT_EQ(b.read("tmp/taken"), "there\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(b.path("tmp/free").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(b.tree("tmp"), (std::vector<std::string>{"free", "taken"}));
}

// What stands in the file's place decides as for a rename: nothing (made),
// a link (replaced, its target untouched), a directory (refused, and the
// new file removed).
TEST_F(replacing, a_swap_over_what_is_no_file_is_a_rename) {
  b.write("outside/target", "kept\r\n");
  fs::create_symlink(b.path("outside/target"), b.path("tmp/link5"));
  swapinfile(b.path("tmp/new5"), "new\r\n");
  swapinfile(b.path("tmp/link5"), "swapped\r\n");
  EXPECT_EQ(b.read("tmp/new5"), "new\r\n");
  EXPECT_FALSE(fs::is_symlink(b.path("tmp/link5")));
  EXPECT_EQ(b.read("tmp/link5"), "swapped\r\n");
  EXPECT_EQ(b.read("outside/target"), "kept\r\n");
  b.write("tmp/dir5/inside", "x");
  crashoutput([&] { swapinfile(b.path("tmp/dir5"), "never\r\n"); });
  EXPECT_EQ(b.read("tmp/dir5/inside"), "x");
  std::vector<std::string> left = b.tree("tmp");
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string &n) { return n[0] == '.'; }), 0);
}

TEST_F(replacing, a_write_that_fails_keeps_the_old_file_and_leaves_no_other) {
  b.write("tmp/descript.ion", "a.zip An older line\r\n");
  crashoutput([&] {
    struct rlimit lim = {100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    replacefile(b.path("tmp/descript.ion"), std::string(5000, 'x'), true);
  });
  EXPECT_EQ(b.read("tmp/descript.ion"), "a.zip An older line\r\n");
  // The crash handler's own files, and no temporary file.
  EXPECT_EQ(b.tree("tmp"), (std::vector<std::string>{"descript.ion", "sout5", "srun5"}));
}

TEST_F(replacing, a_reader_never_sees_an_empty_or_partial_file) {
  for (auto &replace : replacers) {
    std::string path = b.path("tmp/sout5");
    const std::string a = "checking...\r\nFoo Bar\r\n\r\n\r\n", z = "scanning...\r\nFILE.ZIP\r\n\r\n\r\n";
    replace(path, a);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread reader([&] {
      while (!done) {
        std::string got = platform::read_whole(path);
        if (got != a && got != z) ++bad;
        ++reads;
      }
    });
    // However loaded the machine, the replacing goes on until the reader has
    // read a number of times.
    int i = 0;
    EXPECT_TRUE(testsupport::waituntil([&] {
      for (int k = 0; k < 100; ++k, ++i) replace(path, i % 2 ? a : z);
      return i >= 2000 && reads >= 100;
    }, 120)) << reads << " reads";
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
  }
}

// While it is written the new file has no name: a run killed then leaves
// nothing in the directory, and nothing there needs sweeping by a name an
// upload may have too. A file of such a name is never touched.
TEST_F(replacing, a_new_file_has_no_name_until_it_is_put_in_place) {
  b.write("up/descript.ion", "old\r\n");
  b.write("up/.kelvra-" + std::to_string(::getpid()), "an upload");
  {
    replacement r(b.path("up/descript.ion"));
    ASSERT_TRUE(r.write("new\r\n", 5));
    EXPECT_EQ(b.tree("up"), (std::vector<std::string>{".kelvra-" + std::to_string(::getpid()), "descript.ion"}));
    r.commit(true);
  }
  EXPECT_EQ(b.read("up/descript.ion"), "new\r\n");
  EXPECT_EQ(b.read("up/.kelvra-" + std::to_string(::getpid())), "an upload");
  EXPECT_EQ(b.tree("up"), (std::vector<std::string>{".kelvra-" + std::to_string(::getpid()), "descript.ion"}));
  {
    replacement r(b.path("up/descript.ion"));
    ASSERT_TRUE(r.write("lost", 4));
  } // never put in place
  EXPECT_EQ(b.read("up/descript.ion"), "new\r\n");
  EXPECT_EQ(b.tree("up").size(), 2u);
}
