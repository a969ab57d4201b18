// The answer daemon end to end: the real kelvra as the bot on node 9, the
// test in the board's place, appending records to the bot's node file and
// reading the answers from each sender's file.
#include "support/boardmsg.h"
#include "support/daemonboard.h"
#include "support/kelvrarun.h"
#include "support/pipelineboard.h"
#include "support/pty.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "support/waituntil.h"

namespace fs = std::filesystem;
using testsupport::boardmsg;
using testsupport::crlf;
using testsupport::occurrences;

namespace {

using lines = std::vector<std::string>;

const lines help = {"Kelvra dude usage: ",
                    "k <word>              Search the file areas for a word. ",
                    "kotikokki             Hy\x94" "dyllisi\x84 reseptej\x84 kotikokkaajille. ",
                    "dstat                 Print useless debug information."};

// A board with three file areas and one chat remark.
struct daemon_ : ::testing::Test {
  testsupport::daemonboard d{20, testsupport::farhour(), "[dudetalk-random]\nHmm..\n"};

  void SetUp() override {
    const testsupport::tempboard &b = d.b;
    for (auto n : {"x.zip", "Zip.txt", "a.arj", "nice.zip", "b.arj"}) b.write(std::string("files/") + n, "");
    b.write("files/descript.ion", crlf({"a.arj Best zip tools", "nice.zip Nice", "b.arj Old arj"}));
    b.write("closed/zip.zip", "");
    b.write("last/y.zip", "");
    // Empty lines between the areas, none after the last one.
    b.write("bbs/filedirg.000", "\r\nfiles " + b.path("files") + " @rw\r\n\r\nclosed " + b.path("closed") +
                                    " @--\r\n\r\nlast " + b.path("last") + " @r-");
  }
};

// The dstat line of runnings: its count.
long long runnings(const std::string &line) {
  const std::string head = "dstats: -> runnings: ";
  EXPECT_EQ(line.rfind(head, 0), 0u) << line;
  return std::stoll(line.substr(head.size()));
}

void expectrecipe(const lines &r) {
  ASSERT_GE(r.size(), 10u);
  ASSERT_LE(r.size(), 14u);
  EXPECT_EQ(r[0].back(), '.');
  EXPECT_EQ(r[1], " ");
  EXPECT_EQ(r[r.size() - 4], " ");
  for (size_t i = 2; i + 4 < r.size(); ++i) EXPECT_TRUE(isdigit(static_cast<unsigned char>(r[i][0]))) << r[i];
  for (size_t i = r.size() - 3; i < r.size(); ++i) EXPECT_EQ(r[i].back(), '.') << r[i];
  for (auto &l : r) EXPECT_EQ(l.find('\xc3'), std::string::npos) << "not code page 850: " << l;
}

// The search results of one node in the order they came, keyword lines
// taken out: those come from the daemon, the results from the search.
lines results(const lines &got, lines *keywordlines = nullptr) {
  lines out;
  for (auto &t : got) {
    if (t.rfind("search: keyword: ", 0) == 0) {
      if (keywordlines) keywordlines->push_back(t);
    } else {
      out.push_back(t);
    }
  }
  return out;
}

} // namespace

TEST_F(daemon_, every_command_gets_its_answer) {
  auto bot = d.start();
  // The first dstat, right after the start, counts itself and the record
  // of another filter before it.
  d.sendbatch({{6, 50, "not text"}, {6, 49, "dstat"}});
  lines stats = d.replies(6, 5);
  ASSERT_EQ(stats.size(), 5u);
  EXPECT_EQ(stats[0], "dstats: version:Kelvra v1.0");
  EXPECT_EQ(stats[1], "dstats: build:574 compiled:Sun Jul  7 12:13:44 utc 1996");
  long long first = runnings(stats[2]);
  EXPECT_GE(first, 1);
  EXPECT_EQ(stats[2], "dstats: -> runnings: " + std::to_string(first) + " mgs:1");
  EXPECT_EQ(stats[3], "dstats: -> !49 msgs: 1  f_rqst:0");
  EXPECT_EQ(stats[4], "dstats: -> msg peeking interval: 20");

  d.sendbatch({{1, 49, "help"}, {2, 49, "?"}, {3, 49, "Help"}, {4, 49, "k"}, {5, 49, "k "},
               {7, 49, "kotikokki"}, {8, 49, "k zip tools"}, {10, 49, "k rar"}, {11, 49, "kotikokki "},
               {12, 49, "k  zip"}});
  EXPECT_EQ(d.replies(1, help.size()), help);
  EXPECT_EQ(d.replies(2, help.size()), help);
  EXPECT_EQ(d.replies(3, 1), lines{"Hmm.."});
  EXPECT_EQ(d.replies(4, 1), lines{"usage: k [<arg>] <string>"});
  EXPECT_EQ(d.replies(5, 1), lines{"usage: k [<arg>] <string>"});
  EXPECT_EQ(d.replies(11, 1), lines{"Hmm.."});
  expectrecipe(d.replies(7, 10));

  // Only the second word is the keyword. A name counts only without a
  // description, case and all; a closed area gives nothing; the last area
  // of the list is searched.
  lines zip = d.replies(8, 5);
  ASSERT_EQ(zip.size(), 5u);
  EXPECT_EQ(zip[0], "search: keyword: \"zip\".");
  EXPECT_EQ((std::set<std::string>{zip[1], zip[2]}),
            (std::set<std::string>{"search: files/x.zip", "search: files/a.arj"}));
  EXPECT_EQ(zip[3], "search: last/y.zip");
  EXPECT_EQ(zip[4], "search: 3 matches.");
  EXPECT_EQ(d.replies(10, 2), (lines{"search: keyword: \"rar\".", "search: 0 matches."}));
  EXPECT_EQ(d.replies(12, 3), (lines{"search: keyword: \" zip\".", "search: files/a.arj", "search: 1 matches."}));

  d.send(6, "dstat");
  stats = d.replies(6, 10);
  ASSERT_EQ(stats.size(), 10u);
  EXPECT_GT(runnings(stats[7]), first);
  EXPECT_NE(stats[7].find(" mgs:12"), std::string::npos) << stats[7];
  EXPECT_EQ(stats[8], "dstats: -> !49 msgs: 1  f_rqst:3");
  bot->signal(SIGTERM);
  EXPECT_EQ(bot->wait(), 0) << bot->output();
}

TEST_F(daemon_, a_batch_is_answered_in_file_order_and_an_answer_to_the_bot_is_wiped) {
  auto bot = d.start();
  d.sendbatch({{testsupport::botnode, 49, "help"}, {2, 49, "k"}, {2, 49, "?"}, {2, 49, "dstat"}});
  const size_t h = help.size();
  lines got = d.replies(2, 1 + h + 5);
  ASSERT_EQ(got.size(), 1 + h + 5);
  EXPECT_EQ(got[0], "usage: k [<arg>] <string>");
  EXPECT_EQ(lines(got.begin() + 1, got.begin() + 1 + static_cast<long>(h)), help);
  EXPECT_NE(got[1 + h + 2].find(" mgs:4"), std::string::npos) << got[1 + h + 2];
  // The bot's own file holds neither the batch nor the answer to itself.
  EXPECT_TRUE(d.texts(testsupport::botnode).empty());
  bot->signal(SIGTERM);
  EXPECT_EQ(bot->wait(), 0);
}

TEST_F(daemon_, two_searches_in_one_batch_both_complete_unmixed) {
  auto bot = d.start();
  d.sendbatch({{3, 49, "k zip"}, {4, 49, "k arj"}, {3, 49, "k arj"}});
  lines keywords;
  lines got = results(d.replies(3, 8), &keywords);
  EXPECT_EQ(keywords, (lines{"search: keyword: \"zip\".", "search: keyword: \"arj\"."}));
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ((std::set<std::string>{got[0], got[1]}),
            (std::set<std::string>{"search: files/x.zip", "search: files/a.arj"}));
  EXPECT_EQ(lines(got.begin() + 2, got.end()),
            (lines{"search: last/y.zip", "search: 3 matches.", "search: files/b.arj", "search: 1 matches."}));
  EXPECT_EQ(d.replies(4, 3), (lines{"search: keyword: \"arj\".", "search: files/b.arj", "search: 1 matches."}));
  bot->signal(SIGTERM);
  EXPECT_EQ(bot->wait(), 0);
}

// As a service: standard input at its end from the start, so no key is
// ever waiting; the daemon answers until a stop signal ends it, with the
// batch it is handling answered in full.
TEST_F(daemon_, without_a_terminal_it_runs_until_a_stop_signal) {
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    auto bot = d.start("", {"--verbose", "--verbose2"});
    // One batch within one page of the file, so it is read as a whole.
    std::vector<boardmsg> batch(48, boardmsg{2, 49, "help"});
    d.sendbatch(batch);
    d.replies(2, 1);
    bot->signal(sig);
    EXPECT_EQ(bot->wait(), 0) << bot->output();
    EXPECT_EQ(d.texts(2).size(), help.size() * batch.size()) << sig;
    std::string out = bot->output();
    EXPECT_EQ(out.find("Checking files.."), std::string::npos) << out;
    // No keys are read here, so none is asked for.
    EXPECT_EQ(out.find("Press a key"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 26), "daemon killed abnormally.\n") << out;
    fs::remove(d.msgfile(2));
  }
}

// A board writer that opened the bot's file just before the daemon took it
// still writes into the taken file; a stop that comes meanwhile waits for
// that record and answers it.
TEST_F(daemon_, a_record_written_into_the_taken_file_before_a_stop_is_answered) {
  auto bot = d.start();
  int late = ::open(d.msgfile(testsupport::botnode).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  ASSERT_GE(late, 0);
  std::string first = testsupport::boardrecord(2, 49, "help");
  ASSERT_EQ(::write(late, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // Answered: the file has been taken, and the writer still holds it.
  EXPECT_EQ(d.replies(2, help.size()), help);
  bot->signal(SIGTERM);
  std::string rec = testsupport::boardrecord(3, 49, "help");
  ASSERT_EQ(::write(late, rec.data(), rec.size()), static_cast<ssize_t>(rec.size()));
  ::close(late);
  EXPECT_EQ(bot->wait(), 0) << bot->output();
  EXPECT_EQ(d.texts(3), help);
}

TEST_F(daemon_, the_daily_hold_check_runs_once_at_its_hour) {
  std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  testsupport::daemonboard at(20, now.tm_hour);
  auto bot = at.start();
  ASSERT_TRUE(bot->waitfor("** dbg: reading [10]...")) << bot->output();
  bot->signal(SIGTERM);
  EXPECT_EQ(bot->wait(), 0);
  std::time_t after = std::time(nullptr);
  std::tm then{};
  localtime_r(&after, &then);
  if (then.tm_hour != now.tm_hour) GTEST_SKIP() << "the hour changed meanwhile";
  // At the end of the first pass, and not again on the same date.
  std::string out = bot->output();
  EXPECT_EQ(occurrences(out, "Checking files.."), 1u) << out;
  EXPECT_LT(out.find("Checking files.."), out.find("** dbg: reading [2]...")) << out;
  // The check's lines come from its own thread, between the daemon's.
  EXPECT_EQ(occurrences(out, "No files in check hold.\n"), 1u) << out;
  EXPECT_EQ(occurrences(out, "done.\n"), 1u) << out;
}

// Keys at the daemon's own terminal: every key starts a hold check, an
// extended key two; q, Ctrl-C and SIGTERM end the daemon with status 0
// and the terminal as it was.
TEST_F(daemon_, keys_at_its_terminal_start_hold_checks_and_q_quits) {
  struct {
    std::string end;
    int signal;
    size_t checks;
  } cases[] = {{"q", 0, 4}, {"\x03", 0, 3}, {"", SIGTERM, 3}};
  for (auto &c : cases) {
    auto t = testsupport::kelvraonterminal(d.args({"--verbose"}), d.b.root());
    ASSERT_TRUE(t->waitformode(testsupport::israw)) << t->output();
    EXPECT_NE(t->output().find("Press a key to purge hold or q to quit."), std::string::npos);
    t->type("x");
    EXPECT_TRUE(testsupport::waitforcount(*t, "Checking files..", 1)) << t->output();
    t->type("\x1b[A"); // Up: 0, then its scan code
    EXPECT_TRUE(testsupport::waitforcount(*t, "Checking files..", 3)) << t->output();
    EXPECT_TRUE(testsupport::waitforcount(*t, "No files in check hold.", 3)) << t->output();
    t->type(c.end);
    if (c.signal) kill(t->pid(), c.signal);
    EXPECT_EQ(t->wait(), 0) << t->output();
    EXPECT_EQ(occurrences(t->output(), "Checking files.."), c.checks) << t->output();
    EXPECT_NE(t->output().find("daemon killed abnormally."), std::string::npos) << t->output();
    EXPECT_TRUE(testsupport::samemode(t->mode(), t->initialmode())) << "terminal left changed";
  }
}

// A caller's message text in the daemon's trace: no escape sequence, OSC
// (a title, the clipboard), BEL, CR or BS of it reaches the SysOp's
// terminal, nor a C1 byte where the terminal is not UTF-8.
TEST_F(daemon_, the_trace_shows_a_callers_text_as_text_in_either_locale) {
  struct {
    const char *what;
    testsupport::envlist env;
    std::string shown;
  } cases[] = {
      {"UTF-8", {{"LC_ALL", "C.UTF-8"}}, "x?]0;owned??[2J?]52;c;eA==???\xc3\xb8" "1m\xc3\x98" "0;t"},
      {"C", {{"LC_ALL", "C"}}, "x?]0;owned??[2J?]52;c;eA==????1m?0;t"},
  };
  for (auto &k : cases) {
    SCOPED_TRACE(k.what);
    auto t = testsupport::ptykelvra(d.args({"--verbose"}), d.b.root(), k.env);
    ASSERT_TRUE(t->waitformode(testsupport::israw)) << t->output();
    size_t from = t->output().size();
    d.send(3, "x\x1b]0;owned\x07\x1b[2J\x1b]52;c;eA==\x07\r\b\x9b" "1m\x9d" "0;t");
    EXPECT_TRUE(t->waitfor("msg rcvd: \"" + k.shown + "\".", 60, from)) << t->output().substr(from);
    std::string shown = t->output().substr(from);
    EXPECT_EQ(shown.find_first_of("\x1b\x07\b\x9b\x9d"), std::string::npos) << shown;
    t->type("q");
    EXPECT_EQ(t->wait(), 0) << t->output();
  }
}

// Messages that waited while no daemon ran are answered, those a killed
// daemon had taken and not answered too.
TEST_F(daemon_, messages_waiting_at_the_start_are_answered) {
  d.sendbatch({{2, 49, "help"}, {3, 49, "help"}});
  auto bot = d.start();
  EXPECT_EQ(d.replies(2, help.size()), help);
  EXPECT_EQ(d.replies(3, help.size()), help);
  bot->signal(SIGKILL);
  bot->wait();
  // What a daemon killed between taking and answering leaves.
  d.b.write("tmp/.bbbsmsg.9.4000001", testsupport::boardrecord(4, 49, "help"));
  auto next = d.start();
  EXPECT_EQ(d.replies(4, help.size()), help);
  next->signal(SIGTERM);
  EXPECT_EQ(next->wait(), 0);
  for (auto &name : d.b.tree("tmp")) EXPECT_NE(name.rfind(".bbbsmsg.", 0), 0u) << "journal left: " << name;
}

// A writer that died in the middle of a record left a torn tail: the
// bot's answers start at the next record boundary, and a receiver hands
// on the whole records around the torn one.
TEST_F(daemon_, a_torn_tail_never_misaligns_the_records_after_it) {
  std::string torn = testsupport::boardrecord(5, 49, "old") + testsupport::boardrecord(5, 49, "older") + "\x05\x00";
  d.b.write("tmp/bbbsmsg.2", torn); // 170 bytes
  d.b.write("tmp/bbbsmsg.9", testsupport::boardrecord(2, 49, "help") + testsupport::boardrecord(2, 49, "?") +
                                 std::string(40, 'x'));
  auto bot = d.start();
  std::vector<std::string> texts;
  ASSERT_TRUE(testsupport::waituntil([&] {
    texts.clear();
    for (auto &m : testsupport::boardread(d.msgfile(2))) texts.push_back(m.text);
    return texts.size() >= 3 + 2 * help.size();
  })) << texts.size();
  // The torn record reads as one of its own, without text (filter 0).
  std::vector<testsupport::boardmsg> got = testsupport::boardread(d.msgfile(2));
  ASSERT_EQ(got.size(), 3 + 2 * help.size());
  EXPECT_EQ(got[2].filter, 0);
  for (size_t i = 3; i < got.size(); ++i) {
    EXPECT_EQ(got[i].fromnode, testsupport::botnode);
    EXPECT_EQ(got[i].text, help[(i - 3) % help.size()]);
  }
  // The torn tail of the bot's own file went with the batch.
  EXPECT_TRUE(testsupport::waituntil([&] { return d.b.read("tmp/bbbsmsg.9").empty(); }));
  bot->signal(SIGTERM);
  EXPECT_EQ(bot->wait(), 0);
}

// The bot's message file stays the board's: the same file, owner, group
// and mode, and a board process of another user can still append to it.
TEST_F(daemon_, the_message_file_stays_the_boards) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  struct passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  std::string path = d.msgfile(testsupport::botnode);
  // The board, running as nobody, makes the file and sends.
  auto asnobody = [&](const std::string &text) {
    pid_t pid = fork();
    if (pid == 0) {
      umask(007);
      if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
      _exit(testsupport::boardsend(path, 2, 49, text) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The board may reach and create in the work directory.
  fs::permissions(d.b.root(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  fs::permissions(d.b.path("tmp"), fs::perms::all);
  ASSERT_EQ(asnobody("help"), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0660), 0); // as the board keeps it
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(before.st_mode & 0777, 0660u);
  auto bot = d.start();
  EXPECT_EQ(d.replies(2, help.size()), help);
  ASSERT_EQ(asnobody("?"), 0) << "the board can no longer write its file";
  EXPECT_EQ(d.replies(2, 2 * help.size()).size(), 2 * help.size());
  EXPECT_TRUE(testsupport::waituntil([&] { return d.b.read("tmp/bbbsmsg.9").empty(); }));
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, nobody->pw_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode & 07777, 0660u);
  bot->signal(SIGTERM);
  EXPECT_EQ(bot->wait(), 0);
}

// Started with & from a shell: in a background process group of its
// terminal (one that stops background writers, too) the daemon answers,
// never stops on SIGTTOU or SIGTTIN, and leaves the terminal's mode alone.
TEST_F(daemon_, in_the_background_of_a_terminal_it_answers_and_leaves_the_terminal_alone) {
  std::vector<std::string> args = d.args({"--verbose2"});
  std::string root = d.b.root();
  std::string pidfile = d.b.path("bgpid");
  testsupport::ptychild shell([&] {
    // A terminal that stops background writers, as "stty tostop" does.
    termios t{};
    tcgetattr(0, &t);
    t.c_lflag |= TOSTOP;
    tcsetattr(0, TCSANOW, &t);
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0); // a job of its own, not the terminal's foreground
      testsupport::execkelvra(args, root);
    }
    setpgid(pid, pid);
    FILE *f = fopen(pidfile.c_str(), "w");
    fprintf(f, "%d\n", pid);
    fclose(f);
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    _exit(WIFSTOPPED(status) ? 50 : WIFEXITED(status) ? WEXITSTATUS(status) : 60);
  });
  ASSERT_TRUE(shell.waitfor("** dbg: reading [2]...")) << shell.output();
  EXPECT_NE(shell.output().find("Press a key to purge hold or q to quit."), std::string::npos);
  shell.type("x"); // a key meant for the shell: the background job leaves it
  d.send(2, "help");
  EXPECT_EQ(d.replies(2, help.size()), help);
  termios set = shell.initialmode();
  set.c_lflag |= TOSTOP;
  EXPECT_TRUE(testsupport::samemode(shell.mode(), set)) << "terminal changed";
  ::kill(std::stoi(d.b.read("bgpid")), SIGTERM);
  EXPECT_EQ(shell.wait(), 0) << shell.output(); // ended, never stopped
  EXPECT_EQ(occurrences(shell.output(), "Checking files.."), 0u) << shell.output();
}

// "No message is lost", measured: the board sends numbered messages to
// the bot from three nodes all the time while the bot is stopped, started,
// ended by SIGQUIT, killed by SIGKILL and started again; the answer to
// each names its number. The figures go to the README.
TEST_F(daemon_, no_message_is_lost_across_stops_kills_and_restarts) {
  std::atomic<int> sent{0};
  std::atomic<bool> stop{false};
  std::thread board([&] {
    for (int i = 0; !stop.load(); ++i) {
      d.send(static_cast<uint16_t>(2 + i % 3), "k m" + std::to_string(i));
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a busy board's pace
    }
  });
  auto more = [&](int n) {
    int until = sent.load() + n;
    EXPECT_TRUE(testsupport::waituntil([&] { return sent.load() >= until; }));
  };
  auto answered = [&] {
    std::map<int, int> seen;
    for (uint16_t node : {2, 3, 4})
      for (auto &t : testsupport::boardread(d.msgfile(node))) {
        const std::string head = "search: keyword: \"m";
        if (t.text.rfind(head, 0) == 0) ++seen[std::stoi(t.text.substr(head.size()))];
      }
    return seen;
  };
  more(50); // no bot yet
  auto bot = d.start();
  more(100);
  bot->signal(SIGQUIT);
  EXPECT_EQ(bot->wait(), 0) << bot->output();
  more(50);
  bot = d.start();
  more(100);
  bot->signal(SIGKILL);
  bot->wait();
  more(50);
  bot = d.start();
  more(100);
  stop = true;
  board.join();
  int total = sent.load();
  EXPECT_TRUE(testsupport::waituntil([&] { return static_cast<int>(answered().size()) >= total; }));
  bot->signal(SIGTERM);
  EXPECT_EQ(bot->wait(), 0) << bot->output();
  std::map<int, int> seen = answered();
  int lost = 0, twice = 0;
  for (int i = 0; i < total; ++i) {
    auto it = seen.find(i);
    if (it == seen.end()) ++lost;
    else if (it->second > 1) ++twice;
  }
  std::cout << "figures: " << total << " messages sent, " << seen.size() << " answered, " << lost << " lost, "
            << twice << " answered twice\n";
  EXPECT_EQ(lost, 0);
}

namespace {
// A board with real upload checks for the hold check: three zip archives
// queued, each moved to files/zips once checked. The scanner notes each
// run and holds it, so a stop comes while the first check runs.
struct holdboard {
  testsupport::pipelineboard p;
  std::vector<std::string> names = {"a.zip", "b.zip", "c.zip"};
  std::map<std::string, std::string> content;

  holdboard() {
    for (auto &n : names) {
      p.make_zip("upload/" + n, {{n + ".txt", "inside " + n}});
      content[n] = p.b.read("upload/" + n);
    }
    p.b.write("work/soutfilez", crlf(names));
    p.set("scanhour", std::to_string(testsupport::farhour()));
    p.set("addfile", "-");
    p.set("addcomment", "no");
    p.set_list("[move]", {".zip"});
    p.set_list("[movedir]", {"@ROOT@/files/zips"});
    p.b.mkdir("files/zips");
    // The scan under way lasts until the test lets it end (a minute at most).
    p.scanner_script("echo run >> " + p.b.path("scans") + "\nn=0\nwhile [ ! -f " + p.b.path("release") +
                     " ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\nexit 0\n");
    // The check's runs are the program the daemon runs, with its
    // configuration: nothing of Kelvra's is in binpath.
    p.writeconfig();
  }
  std::vector<std::string> args() const { return {"0", "-", "ansdaemon", "sconf=" + p.b.path("sconf")}; }
  bool scanning() const { return p.b.exists("scans"); }
  void release() const { p.b.write("release", ""); }
  const std::string stopping = "Letting the hold check finish its file..";

  // Each file whole in exactly one place: the first checked and moved,
  // the other two untouched and still queued.
  void expectsafe(const std::string &out) const {
    EXPECT_EQ(p.b.read("scans"), "run\n") << out;
    EXPECT_FALSE(p.b.exists("upload/a.zip")) << out;
    EXPECT_EQ(p.b.read("files/zips/a.zip"), content.at("a.zip")) << out;
    for (auto n : {"b.zip", "c.zip"}) {
      EXPECT_EQ(p.b.read(std::string("upload/") + n), content.at(n)) << out;
      EXPECT_FALSE(p.b.exists(std::string("files/zips/") + n)) << out;
    }
    EXPECT_EQ(p.b.read("work/soutfilez"), crlf({"b.zip", "c.zip"})) << out;
    EXPECT_NE(out.find("Hold check stopped: 2 files stay in the queue."), std::string::npos) << out;
  }
};

bool waituntil(const std::function<bool()> &cond) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
} // namespace

// A stop during a hold check waits for the upload run under way and
// starts no other: the key from a pipe and SIGTERM, as from a service.
TEST(daemonhold, sigterm_during_a_hold_check_leaves_every_file_whole_in_one_place) {
  holdboard h;
  testsupport::kelvrarun bot(h.args(), h.p.b.root(), "x");
  ASSERT_TRUE(waituntil([&] { return h.scanning(); })) << bot.output();
  bot.signal(SIGTERM);
  EXPECT_TRUE(bot.waitfor(h.stopping)) << bot.output();
  h.release();
  EXPECT_EQ(bot.wait(), 0) << bot.output();
  h.expectsafe(bot.output());
}

// Ctrl-C at the daemon's terminal reaches the daemon alone, not the run
// of the check under way.
TEST(daemonhold, ctrl_c_at_its_terminal_during_a_hold_check_waits_for_the_run) {
  holdboard h;
  auto t = testsupport::kelvraonterminal(h.args(), h.p.b.root());
  ASSERT_TRUE(t->waitformode(testsupport::israw)) << t->output();
  t->type("x");
  ASSERT_TRUE(waituntil([&] { return h.scanning(); })) << t->output();
  t->type("\x03");
  EXPECT_TRUE(t->waitfor(h.stopping)) << t->output();
  h.release();
  EXPECT_EQ(t->wait(), 0) << t->output();
  h.expectsafe(t->output());
  EXPECT_TRUE(testsupport::samemode(t->mode(), t->initialmode())) << "terminal left changed";
}

// A caller uploads on node 1 while the daemon's hold check works through
// a queue, as the board's script does it: srun1 set to "run", kelvra
// started, srun1 watched for "-", then sout1 read. The check's runs are on
// the bot's own node: the caller always reads its own file's verdict, gets
// no node message of theirs, and their letters and log lines name the
// queued files' uploader.
TEST(daemonhold, a_caller_uploading_during_a_hold_check_reads_only_its_own_verdicts) {
  testsupport::pipelineboard p;
  p.set("scanhour", std::to_string(testsupport::farhour()));
  p.set("verdictlog", p.b.path("verdicts.log"));
  const int queued = 12;
  lines queue;
  auto makeupload = [&p](const std::string &name, bool infected) {
    if (infected) p.make_zip("upload/" + name, {{"e.com", testsupport::eicar}});
    else p.make_zip("upload/" + name, {{"a.txt", "clean " + name}});
  };
  for (int i = 0; i < queued; ++i) {
    std::string name = "q" + std::to_string(i) + ".zip";
    makeupload(name, i % 2 == 1);
    queue.push_back(name + "\tQuentin Queue");
  }
  p.b.write("work/soutfilez", crlf(queue));
  std::string cfg = p.writeconfig();
  testsupport::kelvrarun bot({"0", "-", "ansdaemon", "sconf=" + cfg}, p.b.root(), "x"); // a key: check now
  int rounds = 0, wrong = 0, infectedcalls = 0, during = 0;
  std::string firstwrong;
  while (rounds < 30 || occurrences(bot.output(), "done.") == 0) {
    std::string out = bot.output();
    during += occurrences(out, "file: ") > 0 && occurrences(out, "done.") == 0;
    ASSERT_LT(rounds, 3000) << bot.output();
    std::string name = "c" + std::to_string(rounds) + ".zip";
    bool infected = rounds % 3 == 0;
    infectedcalls += infected;
    makeupload(name, infected);
    p.b.write("work/sin1", "Carl Caller\r\n-\r\n");
    p.b.write("work/srun1", "run\r\n");
    testsupport::kelvrarun caller({"1", name, "sconf=" + cfg}, p.b.root());
    ASSERT_TRUE(waituntil([&] { return p.b.read("work/srun1") == "-\r\n"; })) << caller.output();
    std::vector<std::string> sout = p.sout(1);
    // A virus verdict names the SysOp told, a passed upload its file.
    std::vector<std::string> want = infected ? lines{"ok", "virus", "SysOp"} : lines{"ok", "Carl Caller", name};
    if (sout.size() < 3 || std::vector<std::string>(sout.begin(), sout.begin() + 3) != want) {
      if (wrong++ == 0) firstwrong = name + ": " + testing::PrintToString(sout);
    }
    EXPECT_EQ(caller.wait(), 0) << caller.output();
    ++rounds;
  }
  bot.signal(SIGTERM);
  EXPECT_EQ(bot.wait(), 0) << bot.output();
  EXPECT_GT(during, 0) << "no upload while the check ran";
  EXPECT_EQ(wrong, 0) << wrong << " of " << rounds << " verdicts were not the caller's file's, the first "
                      << firstwrong;
  EXPECT_FALSE(p.b.exists("work/bbbsmsg.1")) << "the caller got node messages";
  EXPECT_EQ(occurrences(bot.output(), "file: "), static_cast<size_t>(queued)) << bot.output();
  EXPECT_FALSE(p.b.exists("work/soutfilez") && !p.b.read("work/soutfilez").empty()) << p.b.read("work/soutfilez");
  // Letters: the SysOp's and the uploader's for every infected file.
  std::string posted;
  for (auto &l : p.posted()) posted += l + "\n";
  EXPECT_EQ(occurrences(posted, "|Quentin Queue|"), static_cast<size_t>(queued / 2)) << posted;
  EXPECT_EQ(occurrences(posted, "|Carl Caller|"), static_cast<size_t>(infectedcalls)) << posted;
  // Log lines: node and uploader of each file.
  size_t qlines = 0, clines = 0;
  std::istringstream log(p.b.read("verdicts.log"));
  for (std::string line; std::getline(log, line);) {
    bool q = line.find("\tq") != std::string::npos;
    if (q) ++qlines;
    else ++clines;
    EXPECT_NE(line.find(q ? "\t9\tQuentin Queue\t" : "\t1\tCarl Caller\t"), std::string::npos) << line;
  }
  EXPECT_EQ(qlines, static_cast<size_t>(queued));
  EXPECT_EQ(clines, static_cast<size_t>(rounds));
}


// Uploads that could not be checked when they came wait in the queue; the
// daemon tries them at its first pass (and every laterretry minutes):
// while the scanner is still down they stay queued and the SysOp hears
// nothing more; once it answers, each is judged as any upload and the
// queue empties.
TEST(daemonlater, the_retry_judges_the_waiting_uploads_once_the_scanner_answers) {
  testsupport::pipelineboard p;
  p.set("scanhour", std::to_string(testsupport::farhour()));
  p.set("vprg", p.b.path("no-scanner-here"));
  p.make_zip("upload/clean.zip", {{"a.txt", "clean"}});
  p.make_zip("upload/bad.zip", {{"e.com", testsupport::eicar}});
  std::string infected = p.b.read("upload/bad.zip");
  for (auto &[node, name] : std::vector<std::pair<int, std::string>>{{1, "clean.zip"}, {2, "bad.zip"}}) {
    p.b.write("work/sin" + std::to_string(node), "Ulla Uploader\r\n-\r\n");
    auto r = p.kelvra({std::to_string(node), name, "sconf=" + p.writeconfig()});
    ASSERT_EQ(p.sout(node)[1], "later") << r.out;
  }
  const lines queued = {"clean.zip\tUlla Uploader", "bad.zip\tUlla Uploader"};
  ASSERT_EQ(p.b.read("work/soutfilez"), crlf(queued));
  ASSERT_EQ(p.posted().size(), 1u);

  {
    testsupport::kelvrarun bot({"0", "-", "ansdaemon", "sconf=" + p.writeconfig()}, p.b.root());
    ASSERT_TRUE(bot.waitfor("done.")) << bot.output();
    bot.signal(SIGTERM);
    EXPECT_EQ(bot.wait(), 0) << bot.output();
    EXPECT_NE(bot.output().find("Checking the uploads that wait for their check.."), std::string::npos);
  }
  EXPECT_EQ(p.b.read("work/soutfilez"), crlf(queued)) << "still waiting";
  EXPECT_EQ(p.b.read("upload/bad.zip"), infected);
  EXPECT_EQ(p.posted().size(), 1u) << "one letter for the outage";

  p.set("vprg", "/usr/bin/clamscan");
  testsupport::kelvrarun bot({"0", "-", "ansdaemon", "sconf=" + p.writeconfig()}, p.b.root());
  ASSERT_TRUE(bot.waitfor("done.")) << bot.output();
  bot.signal(SIGTERM);
  EXPECT_EQ(bot.wait(), 0) << bot.output();
  EXPECT_TRUE(p.b.exists("upload/clean.zip"));
  EXPECT_EQ(p.b.read("virus/bad.zip"), infected);
  EXPECT_FALSE(p.b.exists("upload/bad.zip"));
  EXPECT_TRUE(!p.b.exists("work/soutfilez") || p.b.read("work/soutfilez").empty()) << p.b.read("work/soutfilez");
  std::string posted;
  for (auto &l : p.posted()) posted += l + "\n";
  EXPECT_EQ(occurrences(posted, "|Ulla Uploader|"), 1u) << posted; // the uploader's virus letter
  // Nothing waits any more: the next pass does not try again.
  EXPECT_EQ(occurrences(bot.output(), "Checking the uploads that wait for their check.."), 1u) << bot.output();
}

// The daemon's hold check with the real binary: a queue line that reaches
// past the upload directory is refused with a line; nothing there (outside
// the board, or in another of its directories) is read, moved or written
// beside, and the line leaves the queue.
TEST(daemonhold, queue_lines_outside_the_upload_directory_are_refused) {
  testsupport::pipelineboard p;
  p.set("scanhour", std::to_string(testsupport::farhour()));
  p.b.write("secret/private.txt", "the SysOp's password\r\n");
  p.b.write("secret/blob.bin", std::string(300, '\x01'));
  p.b.write("unknown/old.bin", std::string(300, '\x02'));
  p.b.write("upload/fine.txt", "a clean text\r\n");
  const lines outside = {"../secret/private.txt", p.b.path("secret/blob.bin"), "../unknown/old.bin", ".."};
  lines queue = outside;
  queue.push_back("fine.txt");
  p.b.write("work/soutfilez", crlf(queue));
  testsupport::kelvrarun bot({"0", "-", "ansdaemon", "sconf=" + p.writeconfig()}, p.b.root(), "x"); // check now
  ASSERT_TRUE(waituntil([&] { return occurrences(bot.output(), "done.") > 0; })) << bot.output();
  bot.signal(SIGTERM);
  EXPECT_EQ(bot.wait(), 0) << bot.output();
  std::string out = bot.output();
  for (auto &l : outside)
    EXPECT_NE(out.find("file: " + l + ": refused: a queue line names a file of the upload directory"), std::string::npos)
        << l << out;
  EXPECT_EQ(p.sh("ls secret; ls unknown; ls files/text"), "blob.bin\nprivate.txt\nold.bin\ndescript.ion\nfine.txt\n");
  EXPECT_EQ(p.b.read("work/soutfilez"), "");
}
