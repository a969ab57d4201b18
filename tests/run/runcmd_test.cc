#include "config/settings.h"
#include "platform/process.h"
#include "platform/sandbox.h"
#include "run/runcmd.h"
#include "support/board.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::tempboard;

TEST(runcmd, passes_the_exit_code_through) {
  settings.comspec = "/bin/sh";
  struct { const char *line; int rc; } cases[] = {
      {"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"false", 1},
      {"kill -KILL $$", 128 + 9}, // an archiver that crashes fails too
      {"no-such-program-here 2> /dev/null", 127},
  };
  for (auto &c : cases) EXPECT_EQ(runcmd(c.line), c.rc) << c.line;
}

TEST(runcmd, hands_the_line_to_the_command_processor_as_one_argument) {
  tempboard b;
  b.write("bin/argsh", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + b.path("args") + "'\n");
  std::filesystem::permissions(b.path("bin/argsh"), std::filesystem::perms::owner_all);
  settings.comspec = b.path("bin/argsh");
  EXPECT_EQ(runcmd("unzip -tq 'a b.zip'> /dev/null"), 0);
  EXPECT_EQ(b.read("args"), "2|-c|unzip -tq 'a b.zip'> /dev/null|");
}

// A posting line of the form "tool %a %u %l": an empty value (a caller
// with no name, an empty found-user= or found-conf=) must stay an argument
// of its own, run by the shell or without it, or every later value would
// take the place of the one before.
TEST(runcmd, an_empty_value_stays_an_argument_of_its_own) {
  tempboard b;
  b.write("bin/argsh", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + b.path("args") + "'\n");
  std::filesystem::permissions(b.path("bin/argsh"), std::filesystem::perms::owner_all);
  struct { const char *area, *user, *letter, *want; } cases[] = {
      {"Mail", "", "/tmp/l 1", "3|Mail||/tmp/l 1|"},
      {"", "Sysop", "/tmp/l", "3||Sysop|/tmp/l|"},
      {"", "", "", "3||||"},
      {"Mail", "A B", "/tmp/l", "3|Mail|A B|/tmp/l|"},
  };
  settings.comspec = "/bin/sh";
  for (auto &c : cases) {
    cmdline line = fillcmd(b.path("bin/argsh") + " %a %u %l", {{"%a", c.area}, {"%u", c.user}, {"%l", c.letter}});
    for (bool direct : {true, false}) {
      std::filesystem::remove(b.path("args"));
      EXPECT_EQ(direct ? runcmd(line, cmdrun{b.root(), ""}) : runcmd(cmdtext(line), b.root()), 0);
      EXPECT_EQ(b.read("args"), c.want) << (direct ? "direct: " : "shell: ") << cmdtext(line);
    }
    std::vector<std::string> words;
    std::string in;
    EXPECT_TRUE(directwords(line, "", words, in)) << cmdtext(line);
  }
}

TEST(runcmd, gives_127_when_the_command_processor_cannot_start) {
  tempboard b;
  b.write("notaprogram", "just text");
  for (std::string comspec : {std::string(), std::string("/nonexistent/sh"), b.path("notaprogram"),
                              b.path("up")}) {
    settings.comspec = comspec;
    EXPECT_EQ(runcmd("exit 0"), 127) << comspec;
  }
}

namespace {
// What a program started for a line did: its status, what it wrote and the
// files it left in its directory.
struct outcome {
  int status = 0;
  std::string out, err;
  std::vector<std::string> files;
  bool operator==(const outcome &) const = default;
};

// Runs call with standard output and error into files of the board, in a
// fresh directory "work" for the program.
outcome observe(tempboard &b, const std::function<int()> &call) {
  std::filesystem::remove_all(b.path("work"));
  b.mkdir("work");
  std::fflush(stdout);
  std::fflush(stderr);
  int saved[2] = {::dup(1), ::dup(2)};
  for (int s : {1, 2}) {
    int fd = ::open(b.path(s == 1 ? "out" : "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, s);
    ::close(fd);
  }
  outcome o;
  o.status = call();
  for (int s : {1, 2}) {
    ::dup2(saved[s - 1], s);
    ::close(saved[s - 1]);
  }
  o.out = b.read("out");
  o.err = b.read("err");
  o.files = b.tree("work");
  return o;
}
} // namespace

// A plain line runs without the shell, and nothing shows it: for each
// configured line, filled with hostile values, the program sees the same
// arguments, directory and environment, exits the same and leaves the same
// files as when the shell runs the line.
TEST(runcmd, a_plain_line_runs_as_the_shell_would_run_it) {
  tempboard b;
  std::string show = KELVRA_SHOWARGS, input = b.path("in.txt");
  b.write("in.txt", "The comment\r\n");
  struct linecase {
    std::string command, suffix;
    bool direct;
    bool readsvalue = false; // "< %f": an empty value leaves "<" without a word
  } lines[] = {
      {show + " t %f", "", true},
      {show + " -q -z%f %a", "", true},
      {show + "  two   blanks\t%f", "", true},
      {show + " %f %f x=1", "", true},
      {show + " -r %a %f", " > /dev/null", true},
      {show + " %f", "> /dev/null", true},
      {show + " %a", "", true},
      {show + " 'quoted' %f", "", false},
      {show + " %f | cat", "", false},
      {show + " a* %f", "", false},
      {"X=1 " + show + " %f", "", false},
      {show + " 7", "> /dev/null", false}, // the shell reads "7>" as a stream number
      {"echo %f", "", false},
      {"no-such-program-for-kelvra %f", "", true}, // handed to the shell, which reports it
      // The comment step's "<": the file (the value, most of them missing,
      // or one that is there) becomes standard input.
      {show + " -q -z %a < %f", "> /dev/null", true, true},
      {show + " %a < " + input, "", true},
      {show + " %a <" + input + " x", " > /dev/null", true},
      {"<" + input + " " + show + " %a", "", true},
      {show + " 2 < " + input, "", true}, // "2" is a word before a blank
      {show + " < %f", "", true, true},
      {show + " %a<" + input, "", false},
      {show + " 2<" + input, "", false}, // a stream number
      {show + " %a < " + input + " < %f", "", false},
      {show + " %a <<" + input, "", false},
      {show + " %a <&0", "", false},
      {show + " %a <", "", false},
      {"< " + input, "", false},
      {"no-such-program-for-kelvra < " + input, "", true},
  };
  const std::string values[] = {
      "plain.zip", "a b.zip", "it's \"q\".zip", "$(touch INJ).zip", "`touch INJ`.zip", "-x.zip",
      "x%tmp.zip", "line\ntouch INJ\n.zip", "\xe4\xff.zip", "",
  };
  for (const char *comspec : {"/bin/sh", "/bin/bash"}) {
    settings.comspec = comspec;
    for (auto &l : lines) {
      for (auto &v : values) {
        cmdline c = fillcmd(l.command, {{"%f", v}, {"%a", "/up/" + v}});
        std::vector<std::string> words;
        std::string in;
        EXPECT_EQ(directwords(c, l.suffix, words, in), l.direct && !(l.readsvalue && v.empty()))
            << comspec << ": " << l.command;
        cmdrun how{b.path("work"), l.suffix};
        outcome direct = observe(b, [&] { return runcmd(c, how); });
        outcome shell = observe(b, [&] { return runcmd(cmdtext(c, l.suffix), how.cwd); });
        EXPECT_EQ(direct, shell) << comspec << ": " << l.command << " with " << v << "\n"
                                 << direct.out << "\n---\n" << shell.out;
        EXPECT_FALSE(b.exists("work/INJ")) << l.command << " with " << v;
      }
    }
  }
}

TEST(runcmd, only_dash_and_bash_run_lines_without_themselves) {
  tempboard b;
  std::string show = KELVRA_SHOWARGS;
  std::filesystem::create_symlink("/bin/dash", b.path("bin/mysh"));
  b.write("bin/wrapper", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
  std::filesystem::permissions(b.path("bin/wrapper"), std::filesystem::perms::owner_all);
  struct { std::string comspec; bool direct; } cases[] = {
      {"/bin/sh", true}, {"/bin/bash", true}, {"sh", true}, {b.path("bin/mysh"), true},
      {b.path("bin/wrapper"), false}, {"/bin/busybox-not-here", false},
  };
  for (auto &c : cases) {
    settings.comspec = c.comspec;
    std::vector<std::string> words;
    std::string in;
    EXPECT_EQ(directwords(fillcmd(show + " %f", {{"%f", "a b"}}), "", words, in), c.direct) << c.comspec;
    if (c.direct) {
      EXPECT_EQ(words, (std::vector<std::string>{show, "a b"}));
    }
  }
}

// The configured lines read /dev/null and stop at their time limit, run
// with or without the shell; the operator's own command reads the console.
TEST(runcmd, lines_read_no_input_and_end_at_their_time_limit) {
  tempboard b;
  settings.comspec = "/bin/sh";
  testsupport::openstdin in;
  for (std::string then : {"", "; true"}) { // without the shell, and through it
    EXPECT_EQ(runcmd(fillcmd("cat" + then, {}), {b.root(), "", 0}), 0) << then; // would wait on the pipe
    EXPECT_EQ(runcmd(fillcmd("sleep 120" + then, {}), {b.root(), "", 1}), platform::timedout) << then;
  }
  in.type("typed\n");
  EXPECT_EQ(runinteractive("read line; echo \"$line\" > '" + b.path("got") + "'"), 0);
  EXPECT_EQ(b.read("got"), "typed\n");
}

// An archiver's step writes where its work lies and nowhere else, run
// without the shell or through it; a test writes nothing at all.
TEST(runcmd, archiver_steps_write_only_their_own_directory) {
  if (platform::sandbox_support().abi == 0) GTEST_SKIP() << "this kernel has no Landlock";
  tempboard b;
  settings.comspec = "/bin/sh";
  settings.runlimit = 60;
  b.mkdir("work");
  b.mkdir("out");
  std::string show = KELVRA_SHOWARGS; // leaves a file in its directory, if it may
  struct { const char *what; cmdrun how; const char *where; bool allowed; } cases[] = {
      {"a writing step, its own directory", writingstep(b.path("work"), "> /dev/null", b.path("work")), "work", true},
      {"a writing step, another directory", writingstep(b.path("out"), "> /dev/null", b.path("work")), "out", false},
      {"a test", teststep(b.path("work"), "> /dev/null"), "work", false},
  };
  for (auto &c : cases) {
    for (std::string then : {"", "; true"}) { // without the shell, and through it
      std::filesystem::remove_all(b.path(c.where));
      b.mkdir(c.where);
      int rc = runcmd(fillcmd(show + " %f" + then, {{"%f", "archive.zip"}}), c.how);
      EXPECT_NE(rc, 127) << c.what << then; // it ran
      EXPECT_EQ(b.tree(c.where).empty(), !c.allowed) << c.what << then;
    }
  }
}
