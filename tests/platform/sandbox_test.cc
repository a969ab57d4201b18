// A confined child writes below its directories and nowhere else, by no
// route: a link, a rename, a hard link, a program it starts.
#include "platform/process.h"
#include "platform/sandbox.h"
#include "support/board.h"

#include <gtest/gtest.h>

using testsupport::tempboard;

namespace {
// A board with a directory the child may write ("in") beside one it may
// not ("out"), each holding a file.
struct confinedcase : tempboard {
  confinedcase() {
    write("in/f", "inside\n");
    write("out/keep", "outside\n");
  }
  int run(const std::string &script, const std::vector<std::string> &writable, bool *started = nullptr) {
    platform::runoptions opt;
    opt.cwd = root();
    opt.confined = true;
    for (auto &w : writable) opt.writable.push_back(path(w));
    return platform::run_program({"sh", "-c", "exec 2> /dev/null; " + script}, opt, started);
  }
};

bool landlock() { return platform::sandbox_support().abi > 0; }
} // namespace

TEST(sandbox, a_confined_child_writes_below_its_directory_and_nowhere_else) {
  if (!landlock()) GTEST_SKIP() << "this kernel has no Landlock";
  struct { const char *what, *script; bool allowed; } cases[] = {
      {"a new file inside", "echo x > in/new", true},
      {"a directory inside, renamed there", "mkdir in/d && echo x > in/d/f && mv in/d in/e", true},
      {"/dev/null", "echo x > /dev/null", true},
      {"reading outside", "cat out/keep > in/copy", true},
      {"a new file beside", "echo x > out/new", false},
      {"a file outside replaced", "echo x > out/keep", false},
      {"a file outside appended to", "echo x >> out/keep", false},
      {"a file outside cut short", "truncate -s 0 out/keep", false}, // refused from version 3 on
      {"a file outside removed", "rm -f out/keep", false},
      {"a directory outside", "mkdir out/d", false},
      {"a file moved out", "mv in/f out/f", false},
      {"a file outside moved in", "mv out/keep in/keep", false},
      {"a hard link to a file outside", "ln out/keep in/hl && echo x >> in/hl", false},
      {"a link inside leading out, written through", "ln -s ../out in/lnk; echo x > in/lnk/new", false},
      {"a program it starts", "sh -c 'echo x > out/new'", false},
  };
  for (auto &c : cases) {
    if (std::string(c.script).rfind("truncate", 0) == 0 && platform::sandbox_support().abi < 3) continue;
    confinedcase b;
    int rc = b.run(c.script, {"in"});
    if (c.allowed) {
      EXPECT_EQ(rc, 0) << c.what;
    }
    else EXPECT_NE(rc, 0) << c.what;
    EXPECT_EQ(b.tree("out"), std::vector<std::string>{"keep"}) << c.what;
    EXPECT_EQ(b.read("out/keep"), "outside\n") << c.what;
  }
}

TEST(sandbox, a_child_confined_to_no_directory_only_reads) {
  if (!landlock()) GTEST_SKIP() << "this kernel has no Landlock";
  confinedcase b;
  EXPECT_EQ(b.run("cat in/f out/keep > /dev/null", {}), 0);
  EXPECT_NE(b.run("echo x > in/new", {}), 0);
  EXPECT_NE(b.run("rm in/f", {}), 0);
  EXPECT_EQ(b.tree("in"), std::vector<std::string>{"f"});
  // And without the confinement the same line writes.
  EXPECT_EQ(platform::run_program({"sh", "-c", "echo x > '" + b.path("in/new") + "'"}), 0);
}

// A directory that cannot be opened leaves nothing to confine the child
// to: it does not start, rather than start unconfined.
TEST(sandbox, a_child_whose_directory_is_missing_does_not_start) {
  if (!landlock()) GTEST_SKIP() << "this kernel has no Landlock";
  confinedcase b;
  bool started = true;
  EXPECT_EQ(b.run("echo x > out/new", {"in", "nonexistent"}, &started), 127);
  EXPECT_FALSE(started);
  EXPECT_FALSE(b.exists("out/new"));
}
