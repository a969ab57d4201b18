// The console as the sysop meets it: the real kelvra on a terminal, the
// test playing the board around it (five nodes, other nodes sending).
#include "base/stop.h"
#include "support/board.h"
#include "support/boardmsg.h"
#include "support/boardnode.h"
#include "support/pty.h"
#include "support/waituntil.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testsupport::boardnoderec;
using testsupport::boardrecord;
using testsupport::boardsend;
using testsupport::boardsendall;
using testsupport::boardwritenode;
using testsupport::envlist;
using testsupport::ptychild;
using testsupport::waituntil;

namespace {

constexpr int console = 2; // the console node, status "-" at the start
const envlist plain = {{"LC_ALL", "C"}};
const envlist utf8 = {{"LC_ALL", "C.UTF-8"}};

std::string promptof(const std::string &p) { return "\x1b[1;37m" + p + "\x1b[0;37m> "; }
const std::string prompt = promptof("nmmgr");

// A program named name runs in the session that leader leads (the
// console's, on its terminal).
bool runsinsession(pid_t leader, const std::string &name) {
  std::error_code ec;
  for (auto &e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Read by hand: a process that ends meanwhile fails the read.
    char buf[512];
    int fd = ::open((e.path() / "stat").c_str(), O_RDONLY);
    if (fd < 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) continue;
    std::string stat(buf, static_cast<size_t>(n));
    size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(" + name + ")") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0, pgrp = 0, session = 0;
    if (rest >> state >> ppid >> pgrp >> session && session == leader) return true;
  }
  return false;
}

// A fault on the console's own thread (the process's first).
void faultonconsole(ptychild &c) { syscall(SYS_tgkill, c.pid(), c.pid(), SIGSEGV); }

int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
  return n;
}

struct consolefixture : ::testing::Test {
  testsupport::tempboard b;

  void SetUp() override {
    std::string cfg = testsupport::basic_config();
    cfg.replace(cfg.find("nodes=3"), 7, "nodes=5");
    b.config(cfg);
    setnode(1, 1, 38400, "Alice");
    setnode(2, 0, 0, "");
    setnode(3, 7, 0, "Bob");
    setnode(4, 0, 0, "");
    setnode(5, 2, 2400, "Carol");
  }
  void setnode(int node, uint8_t status, uint16_t speed, const std::string &name) {
    ASSERT_TRUE(boardwritenode(b.path("tmp/bbbsnode"), node, boardnoderec(status, speed, name)));
  }
  std::string msgfile(int node) const { return b.path("tmp/bbbsmsg." + std::to_string(node)); }
  std::string msgs(int node) const { return b.read("tmp/bbbsmsg." + std::to_string(node)); }

  // The console on node 2, its start-up screen shown.
  std::unique_ptr<ptychild> start(const envlist &env = plain, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args = {"0", "-", "nmmgr", std::to_string(console)};
    args.insert(args.end(), extra.begin(), extra.end());
    auto c = testsupport::ptykelvra(args, b.root(), env);
    EXPECT_TRUE(c->waitfor("Type \"?\" for list of commands.\r\n\r\n")) << c->output();
    return c;
  }
  // Waits until the receiver takes the node's messages: a probe is sent
  // until one shows.
  void receiving(ptychild &c) {
    for (int i = 0; i < 60; ++i) {
      std::string probe = "probe " + std::to_string(i);
      ASSERT_TRUE(boardsend(msgfile(console), 1, 49, probe));
      if (c.waitfor("1: " + probe + "\r\n" + prompt, 1)) return;
    }
    FAIL() << "no message was ever shown\n" << c.output();
  }
  // Types the line and returns what the console shows after its echo, up
  // to the next prompt (next).
  // echoed: the echo where the terminal shows the line otherwise.
  std::string say(ptychild &c, const std::string &line, const std::string &next = prompt,
                  const std::string &echoed = {}) {
    size_t from = c.output().size();
    c.type(line + "\r");
    std::string echo = (echoed.empty() ? line : echoed) + "\r\n";
    EXPECT_TRUE(c.waitfor(echo, 60, from)) << line << "\n" << c.output();
    size_t at = c.output().find(echo, from);
    if (at == std::string::npos) return {};
    at += echo.size();
    EXPECT_TRUE(c.waitfor(next, 60, at)) << line << "\n" << c.output();
    size_t end = c.output().find(next, at);
    return end == std::string::npos ? std::string() : c.output().substr(at, end - at);
  }
  // The board writes the console node's status until the console shows
  // what follows: the watcher's first look may come after a first write.
  bool becomes(ptychild &c, uint8_t status, const std::string &shows) {
    size_t from = c.output().size();
    for (int i = 0; i < 60; ++i) {
      setnode(console, status, 0, "Sysop");
      if (c.waitfor(shows, 1, from)) return true;
    }
    ADD_FAILURE() << c.output();
    return false;
  }
  void ended(ptychild &c, int status = 0) {
    EXPECT_EQ(c.wait(), status) << c.output();
    EXPECT_TRUE(testsupport::samemode(c.mode(), c.initialmode())) << "terminal left changed";
  }
};

std::string menubytes() {
  struct { const char *key, *blanks, *text; } lines[] = {
      {"A", "     ", "Automode"},
      {"D", "     ", "Disable nmmgr"},
      {"E", "     ", "Enable nmmgr"},
      {"NO", "    ", "Send nodemessage to node"},
      {"W", "     ", "List of users in BBBS"},
      {"B", "     ", "Broadcast message to all nodes."},
      {"Q", "     ", "Quit"},
  };
  std::string out;
  for (auto &l : lines)
    out += std::string("\x1b[0;37m<\x1b[1;33m") + l.key + "\x1b[0;37m>" + l.blanks + "\x1b[0;37m" + l.text + "\r\n";
  return out;
}

} // namespace

TEST_F(consolefixture, the_start_up_screen_byte_for_byte) {
  struct { const char *what; envlist env; std::string left, right; } cases[] = {
      {"not UTF-8: the PC's bytes", plain, "\xde", "\xdd"},
      {"UTF-8: half blocks", utf8, "\xe2\x96\x90", "\xe2\x96\x8c"},
  };
  for (auto &k : cases) {
    SCOPED_TRACE(k.what);
    auto c = start(k.env);
    ASSERT_TRUE(c->waitfor(prompt));
    std::string want = "\x1b[2J\x1b[36;1m" + k.left + "\x1b[1;46;1;37m" +
                       " Nodemessagemanager -- nmmgr        Kelvra" + std::string(35, ' ') +
                       "\x1b[0;40m\x1b[1;30m" + k.right + "\r\n" +
                       "\r\n"
                       "\x1b[0;32mnmmgr running on node: \x1b[0;37m2\r\n"
                       "\x1b[0;37m\x1b[0;32m             automode: \x1b[0;37mdisabled\r\n"
                       "\x1b[0;37m\x1b[0;32m                nmmgr: \x1b[0;37menabled\r\n"
                       "\x1b[0;37m\r\n"
                       "Type \"?\" for list of commands.\r\n"
                       "\r\n" + prompt;
    size_t at = c->output().find("\x1b[2J");
    ASSERT_NE(at, std::string::npos) << c->output();
    EXPECT_EQ(c->output().substr(at), want);
    c->type("q\r");
    ended(*c);
  }
}

TEST_F(consolefixture, every_command_answers_as_typed) {
  auto c = start();
  std::string userlist = "\x1b[0;32mtty  speed  status              user\r\n";
  struct { const char *line, *shows; } steps[] = {
      {"?", ""}, // the menu, checked below
      {"help", ""},
      {"HELP", "HELP: unknown command.\r\n"},
      {"", ""},
      {"e", "Nodemanager is already enabled.\r\n"},
      {"d", "Nodemanager disabled.\r\n"},
      {"D", "Nodemanager is already disabled.\r\n"},
      {"E", "Nodemanager enabled.\r\n"},
      {"a", "Automode enabled.\r\n"},
      {"A", "Automode disabled.\r\n"},
      {"!echo hi there", "hi there\r\n"},
      {"x y", "x: unknown command.\r\n"}, // the rest went with the error
  };
  for (auto &s : steps) {
    std::string got = say(*c, s.line);
    if (std::string(s.line) == "?" || std::string(s.line) == "help") {
      EXPECT_EQ(got, menubytes()) << s.line;
    }
    else EXPECT_EQ(got, s.shows) << s.line;
  }
  // Two commands on one line run without a prompt between them.
  std::string list = say(*c, "e w");
  EXPECT_EQ(list.rfind("Nodemanager is already enabled.\r\n" + userlist, 0), 0u) << list;
  EXPECT_NE(list.find("\x1b[0;37m  3  local  \x1b[1;37mchat                Bob\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("\x1b[0;37m  4  local  \x1b[0;36m-                   \r\n"), std::string::npos) << list;
  c->type("q\r");
  ended(*c);
}

// After a refusal nothing more of the line is taken as a command: not a
// program, not the end of the console. A node outside 1 to 250, or past
// nodes=, is refused by name.
TEST_F(consolefixture, after_an_error_the_rest_of_the_line_is_dropped) {
  auto c = start();
  std::string pwned = b.path("pwned");
  struct { std::string line, shows; } steps[] = {
      {"no 3x !touch " + pwned, "invalid nodenumber.\r\n"},
      {"no 1o please quit the chat", "invalid nodenumber.\r\n"},
      {"nope q", "nope: unknown command.\r\n"},
      {"no 4 !touch " + pwned, "Sorry, this node is not available.\r\n"},
      {"no 6 q", "invalid nodenumber. 6 is not a node of this board (1 to 5).\r\n"},
      {"no 251 hi", "invalid nodenumber. 251 is not a node of this board (1 to 5).\r\n"},
      {"no -3 hi", "invalid nodenumber. -3 is not a node of this board (1 to 5).\r\n"},
  };
  for (auto &s : steps) EXPECT_EQ(say(*c, s.line), s.shows) << s.line;
  EXPECT_FALSE(std::filesystem::exists(pwned));
  for (int n : {6, 251, -3}) EXPECT_FALSE(std::filesystem::exists(msgfile(n))) << n;
  // Still running: the next command is taken.
  EXPECT_EQ(say(*c, "e"), "Nodemanager is already enabled.\r\n");
  c->type("q\r");
  ended(*c);
}

TEST_F(consolefixture, sending_to_one_node_and_to_every_active_node) {
  auto c = start();
  EXPECT_EQ(say(*c, "no 5", promptof("msg")), "");
  EXPECT_EQ(say(*c, "hello", promptof("msg")), "Message sent.\r\n");
  EXPECT_EQ(say(*c, "bye", promptof("msg")), "Message sent.\r\n");
  EXPECT_EQ(say(*c, ""), "");
  EXPECT_EQ(msgs(5), boardrecord(console, 49, "hello") + boardrecord(console, 49, "bye"));

  EXPECT_EQ(say(*c, "no 1 hi there"), "Message sent.\r\n");
  EXPECT_EQ(msgs(1), boardrecord(console, 49, "hi there"));
  EXPECT_EQ(say(*c, "no x hello"), "invalid nodenumber.\r\n");
  EXPECT_EQ(say(*c, "no 0"), "invalid nodenumber.\r\n");
  // Node 4 is "-": the rest of the line goes with it.
  EXPECT_EQ(say(*c, "no 4 e"), "Sorry, this node is not available.\r\n");
  EXPECT_FALSE(std::filesystem::exists(msgfile(4)));

  // Active are 1, 3 and 5; the console's own node 2 is not.
  std::string before1 = msgs(1), before5 = msgs(5);
  EXPECT_EQ(say(*c, "b", promptof("bcmsg")), "");
  EXPECT_EQ(say(*c, "to all", promptof("bcmsg")), "Message sent.\r\n");
  EXPECT_EQ(say(*c, ""), "");
  EXPECT_EQ(msgs(1), before1 + boardrecord(console, 49, "to all"));
  EXPECT_EQ(msgs(3), boardrecord(console, 49, "to all"));
  EXPECT_EQ(msgs(5), before5 + boardrecord(console, 49, "to all"));
  EXPECT_FALSE(std::filesystem::exists(msgfile(4)));
  EXPECT_EQ(msgs(console), "");
  c->type("q\r");
  ended(*c);
}

// The bot's own node (9, past nodes=5) is a node of the board, as on the
// command line: a message to the bot is sent; the node after it is not.
TEST_F(consolefixture, the_bots_node_past_nodes_is_sent_to) {
  setnode(9, 1, 0, "Kelvra dude");
  auto c = start();
  EXPECT_EQ(say(*c, "no 9 hi dude"), "Message sent.\r\n");
  EXPECT_EQ(msgs(9), boardrecord(console, 49, "hi dude"));
  setnode(10, 1, 0, "Nobody");
  EXPECT_EQ(say(*c, "no 10 hi"), "invalid nodenumber. 10 is not a node of this board (1 to 5).\r\n");
  EXPECT_FALSE(std::filesystem::exists(msgfile(10)));
  c->type("q\r");
  ended(*c);
}

TEST_F(consolefixture, a_message_shows_at_once_and_the_typed_line_is_drawn_again) {
  auto c = start();
  receiving(*c);
  c->type("no 5 ab");
  ASSERT_TRUE(c->waitfor(prompt + "no 5 ab")) << c->output();
  size_t from = c->output().size();
  // A record that is not text is left out.
  ASSERT_TRUE(boardsendall(msgfile(console), boardrecord(3, 49, "hi there") + boardrecord(4, 50, "not text") +
                                                 boardrecord(5, 49, "and you")));
  EXPECT_TRUE(c->waitfor("\r\n\x1b[0;37m3: hi there\r\n\x1b[0;37m5: and you\r\n" + prompt + "no 5 ab", 60, from))
      << c->output().substr(from);
  c->type("c\r");
  ASSERT_TRUE(c->waitfor("Message sent.\r\n", 60, from));
  EXPECT_EQ(msgs(5), boardrecord(console, 49, "abc"));
  EXPECT_EQ(c->output().find("not text"), std::string::npos);
  c->type("q\r");
  ended(*c);
}

TEST_F(consolefixture, while_disabled_a_message_stays_in_the_file_until_e) {
  // Each pass of the receiver ends with this line.
  const std::string pass = "** dbg: reading [";
  auto c = start(plain, {"--verbose2"});
  auto passesgo = [&](int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(c->waitfor(pass, 60, c->output().rfind(pass) + 1)) << c->output();
  };
  ASSERT_TRUE(c->waitfor(pass)); // the receiver has cleared the file
  c->type("d\r");
  ASSERT_TRUE(c->waitfor("Nodemanager disabled.\r\n"));
  passesgo(1); // a pass that began before d is over
  ASSERT_TRUE(boardsend(msgfile(console), 3, 49, "later"));
  passesgo(2);
  EXPECT_EQ(msgs(console), boardrecord(3, 49, "later"));
  EXPECT_EQ(c->output().find("3: later"), std::string::npos);
  c->type("e\r");
  EXPECT_TRUE(c->waitfor("\x1b[0;37m3: later\r\n")) << c->output();
  EXPECT_TRUE(waituntil([&] { return msgs(console).empty(); }));
  c->type("q\r");
  ended(*c);
}

TEST_F(consolefixture, automode_takes_messages_while_the_node_is_not_available) {
  setnode(console, 1, 0, "Sysop"); // available
  auto c = start();
  EXPECT_EQ(say(*c, "d"), "Nodemanager disabled.\r\n");
  EXPECT_EQ(say(*c, "a"), "Automode enabled.\r\n");
  EXPECT_TRUE(becomes(*c, 7, "\r\nNodemessagemanager enabled.\r\n" + prompt)); // chat
  receiving(*c);
  EXPECT_TRUE(becomes(*c, 1, "\r\nNodemessagemanager disabled.\r\n" + prompt)); // available
  c->type("q\r");
  ended(*c);
}

TEST_F(consolefixture, a_hundred_messages_of_one_batch_show_once_each_in_order) {
  auto c = start();
  receiving(*c);
  EXPECT_EQ(say(*c, "d"), "Nodemanager disabled.\r\n");
  std::string want = "\r\n";
  for (int i = 0; i < 100; ++i) {
    int from = 1 + 2 * (i % 3); // nodes 1, 3, 5
    std::string text = "message " + std::to_string(1000 + i);
    ASSERT_TRUE(boardsend(msgfile(console), static_cast<uint16_t>(from), 49, text));
    want += "\x1b[0;37m" + std::to_string(from) + ": " + text + "\r\n";
  }
  EXPECT_EQ(say(*c, "e"), "Nodemanager enabled.\r\n");
  size_t from = c->output().size();
  // The whole batch, then the prompt once.
  ASSERT_TRUE(c->waitfor(want + prompt, 60, from)) << c->output().substr(from);
  EXPECT_EQ(count(c->output(), "message 10"), 100);
  EXPECT_EQ(msgs(console), "");
  c->type("q\r");
  ended(*c);
}

TEST_F(consolefixture, every_quit_word_ends_with_status_0) {
  for (const char *word : {"q", "Q", "quit", "QUIT"}) {
    SCOPED_TRACE(word);
    auto c = start();
    c->type(std::string(word) + "\r");
    ended(*c);
  }
}

TEST_F(consolefixture, signals_and_a_crash_end_it_with_the_terminal_restored) {
  struct { const char *what; std::function<void(ptychild &)> end; const char *shows; } cases[] = {
      {"SIGTERM", [](ptychild &c) { kill(c.pid(), SIGTERM); }, ""},
      {"SIGHUP", [](ptychild &c) { kill(c.pid(), SIGHUP); }, ""},
      {"Ctrl-C", [](ptychild &c) { c.type("\x03"); }, ""},
      {"crash", [](ptychild &c) { faultonconsole(c); }, "> Mulo meditation:"},
  };
  for (auto &k : cases) {
    SCOPED_TRACE(k.what);
    auto c = start();
    ASSERT_TRUE(c->waitfor(prompt)); // waiting for a key
    k.end(*c);
    ended(*c, *k.shows ? exit_crash : 0);
    EXPECT_NE(c->output().find(k.shows), std::string::npos) << c->output();
  }
}

TEST_F(consolefixture, ctrl_c_while_a_program_runs_ends_only_the_program) {
  auto c = start();
  c->type("!cat\r");
  ASSERT_TRUE(waituntil([&] { return runsinsession(c->pid(), "cat"); }));
  c->type("\x03");
  ASSERT_TRUE(c->waitformode(testsupport::israw)) << c->output();
  EXPECT_EQ(say(*c, "e"), "Nodemanager is already enabled.\r\n");
  c->type("q\r");
  ended(*c);
}

// Keys typed while a program of the operator runs come in the terminal's
// cooked mode, Enter as LF: Enter all the same, and no message holds a
// line end. A terminal that sends CR LF for Enter gives one Enter.
// The board writes its node status file while it runs; a console started
// before it (or left when it is gone) says so and takes the next line.
TEST_F(consolefixture, without_the_node_status_file_a_command_says_so_and_the_console_goes_on) {
  std::filesystem::remove(b.path("tmp/bbbsnode"));
  auto c = start();
  const std::string missing = b.path("tmp/bbbsnode") + ": no such file; the board writes it while it runs.\r\n";
  // Automode's watcher says so once as it starts, at a moment of its own.
  ASSERT_TRUE(c->waitfor(b.path("tmp/bbbsnode") + ": no such file.\r\n")) << c->output();
  size_t from = c->output().size();
  // Typed ahead: each line is taken once the one before is answered.
  c->type("w\rno 3 hi\rb hello\re\r");
  EXPECT_TRUE(c->waitfor("w\r\n" + missing + prompt + "no 3 hi\r\n" + missing + prompt + "b hello\r\n" + missing +
                             prompt + "e\r\nNodemanager is already enabled.\r\n" + prompt,
                         60, from))
      << c->output().substr(from);
  EXPECT_TRUE(msgs(3).empty());
  c->type("q\r");
  ended(*c);
}

// A terminal that is not the controlling one (a session of its own with
// none, as setsid or a launcher leaves it) is in the console's foreground:
// keys are read one by one, and the mode is put back at the end.
TEST_F(consolefixture, a_terminal_that_is_not_the_controlling_one_is_read_key_by_key) {
  std::vector<std::string> args = {"0", "-", "nmmgr", std::to_string(console)};
  std::string root = b.root();
  ptychild c([args, root] {
    pid_t child = fork();
    if (child == 0) {
      setsid();
      testsupport::execkelvra(args, root);
    }
    int status = 0;
    waitpid(child, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }, plain);
  ASSERT_TRUE(c.waitfor("Type \"?\" for list of commands.\r\n\r\n")) << c.output();
  ASSERT_TRUE(c.waitformode(testsupport::israw)) << c.output();
  size_t from = c.output().size();
  c.type("x\x1b[D\x7f");
  EXPECT_TRUE(c.waitfor("x", 60, from)) << c.output();
  EXPECT_EQ(c.output().find("^[", from), std::string::npos) << c.output();
  c.type("q\r");
  ended(c);
}

TEST_F(consolefixture, enter_is_enter_whatever_the_terminal_sends) {
  auto c = start();
  std::string go = b.path("go");
  c->type("!sh -c 'while [ ! -f " + go + " ]; do sleep 0.02; done'\r");
  ASSERT_TRUE(waituntil([&] { return runsinsession(c->pid(), "sleep"); })) << c->output();
  ASSERT_TRUE(c->waitformode([](const termios &t) { return (t.c_lflag & ICANON) != 0; }));
  c->type("no 5 typed ahead\r");
  b.write("go", "");
  ASSERT_TRUE(c->waitformode(testsupport::israw)) << c->output();
  EXPECT_TRUE(waituntil([&] { return msgs(5) == boardrecord(console, 49, "typed ahead"); })) << c->output();
  size_t from = c->output().size();
  c->type("no 5\r\nCR LF\r\n\r\n");
  EXPECT_TRUE(c->waitfor("CR LF\r\nMessage sent.\r\n" + promptof("msg") + "\r\n" + prompt, 60, from))
      << c->output().substr(from);
  EXPECT_EQ(msgs(5), boardrecord(console, 49, "typed ahead") + boardrecord(console, 49, "CR LF"));
  for (auto &m : testsupport::boardread(msgfile(5)))
    EXPECT_EQ(m.text.find_first_of("\r\n"), std::string::npos) << m.text;
  // q typed ahead is the quit command, not "q\n: unknown command.".
  std::filesystem::remove(go);
  c->type("!sh -c 'while [ ! -f " + go + " ]; do sleep 0.02; done'\r");
  ASSERT_TRUE(waituntil([&] { return runsinsession(c->pid(), "sleep"); })) << c->output();
  ASSERT_TRUE(c->waitformode([](const termios &t) { return (t.c_lflag & ICANON) != 0; }));
  c->type("q\r");
  b.write("go", "");
  ended(*c);
  EXPECT_EQ(c->output().find("unknown command"), std::string::npos) << c->output();
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer holds a signal back while the thread that got it waits
// for a child, until the child has ended.
constexpr bool signalsduringachild = false;
#else
constexpr bool signalsduringachild = true;
#endif

// The operator runs a program (cat, which waits for the terminal), so the
// console shows nothing meanwhile: what the receiver took is still held
// when the console is told to end.
TEST_F(consolefixture, messages_taken_but_not_shown_survive_every_end) {
  struct { const char *what; std::function<void(ptychild &)> end; bool putback, bysignal; } cases[] = {
      {"SIGTERM puts them back", [](ptychild &c) { kill(c.pid(), SIGTERM); }, true, true},
      {"SIGQUIT puts them back", [](ptychild &c) { kill(c.pid(), SIGQUIT); }, true, true},
      {"a hang-up puts them back", [](ptychild &c) { c.hangup(); }, true, false},
      {"a crash shows them", [](ptychild &c) { faultonconsole(c); }, false, true},
  };
  for (auto &k : cases) {
    SCOPED_TRACE(k.what);
    if (k.bysignal && !signalsduringachild) continue;
    std::filesystem::remove(msgfile(console)); // what the case before put back
    auto c = start();
    receiving(*c);
    c->type("!cat\r");
    ASSERT_TRUE(waituntil([&] { return runsinsession(c->pid(), "cat"); }));
    std::string sent;
    for (int i = 1; i <= 3; ++i) sent += boardrecord(static_cast<uint16_t>(i), 49, "held " + std::to_string(i));
    ASSERT_TRUE(boardsendall(msgfile(console), sent));
    ASSERT_TRUE(waituntil([&] { return msgs(console).empty(); })) << "never taken";
    k.end(*c);
    EXPECT_EQ(c->wait(), k.putback ? 0 : exit_crash) << c->output();
    if (k.putback) {
      EXPECT_EQ(msgs(console), sent);
      EXPECT_EQ(c->output().find("held 1"), std::string::npos) << c->output();
    } else {
      EXPECT_NE(c->output().find("\r\n\x1b[0;37m1: held 1\r\n\x1b[0;37m2: held 2\r\n\x1b[0;37m3: held 3\r\n> Mulo"),
                std::string::npos)
          << c->output();
    }
  }
}

// Killed while a program of the operator runs, the console has taken
// messages it has not shown: the next console of the node shows them,
// each once.
TEST_F(consolefixture, messages_taken_but_not_shown_survive_a_kill) {
  auto c = start();
  receiving(*c);
  c->type("!cat\r");
  ASSERT_TRUE(waituntil([&] { return runsinsession(c->pid(), "cat"); }));
  std::string sent;
  for (int i = 1; i <= 5; ++i) sent += boardrecord(static_cast<uint16_t>(i), 49, "held " + std::to_string(i));
  ASSERT_TRUE(boardsendall(msgfile(console), sent));
  ASSERT_TRUE(waituntil([&] { return msgs(console).empty(); })) << "never taken";
  kill(c->pid(), SIGKILL);
  c->wait();
  auto next = start();
  ASSERT_TRUE(next->waitfor("held 5\r\n")) << next->output();
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(count(next->output(), std::to_string(i) + ": held " + std::to_string(i) + "\r\n"), 1) << next->output();
  next->type("q\r");
  ended(*next);
}

TEST_F(consolefixture, texts_cross_the_code_page_bridge_only_on_a_utf8_terminal) {
  // Elsewhere than UTF-8 a byte 0x80-0x9F is a C1 control (0x9B: CSI,
  // 0x9D: OSC); it reaches such a terminal as '?', typed or received.
  struct { const char *what; envlist env; std::string typed, sent, echoed, shown, c1; } cases[] = {
      {"UTF-8", utf8, "caf\xc3\xa9", "caf\x82", "caf\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xb8[2J\xc3\x98]0;x"},
      {"not UTF-8", plain, "caf\x82", "caf\x82", "caf?", "?t?", "?[2J?]0;x"},
  };
  for (auto &k : cases) {
    SCOPED_TRACE(k.what);
    std::filesystem::remove(msgfile(5));
    auto c = start(k.env);
    receiving(*c);
    EXPECT_EQ(say(*c, "no 5 " + k.typed, prompt, "no 5 " + k.echoed), "Message sent.\r\n");
    EXPECT_EQ(msgs(5), boardrecord(console, 49, k.sent));
    size_t from = c->output().size();
    // Control characters from a sender never reach the terminal.
    ASSERT_TRUE(boardsendall(msgfile(console), boardrecord(3, 49, "\x82t\x82") +
                                                   boardrecord(3, 49, "\x1b]0;owned\x07!\r\b") +
                                                   boardrecord(3, 49, "\x9b[2J\x9d]0;x")));
    EXPECT_TRUE(c->waitfor("3: " + k.shown + "\r\n\x1b[0;37m3: ?]0;owned?!??\r\n\x1b[0;37m3: " + k.c1 + "\r\n" +
                               prompt,
                           60, from))
        << c->output().substr(from);
    c->type("q\r");
    ended(*c);
  }
}

TEST_F(consolefixture, the_end_of_the_input_ends_the_console) {
  auto r = testsupport::run_kelvra({"0", "-", "nmmgr", "2"}, b.root(), "no 5 piped\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("nmmgr> no 5 piped\nMessage sent.\nnmmgr> \n"), std::string::npos) << r.out;
  EXPECT_EQ(msgs(5), boardrecord(console, 49, "piped"));
}
