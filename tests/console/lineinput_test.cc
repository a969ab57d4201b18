/*
 * Checks reading keys, words and lines, first at a terminal and then from a pipe. A terminal test
 * waits until its child is in the right state, types keys, and then compares the output, the exit
 * status and the terminal mode left behind. A pipe test supplies all its input beforehand and
 * compares everything the child prints. The word and rest-of-line functions share one buffered
 * line, so what a call returns depends on the calls before it.
 */
#include "base/runstate.h"
#include "base/stop.h"
#include "config/settings.h"
#include "console/keyboard.h"
#include "console/lineinput.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "run/crash.h"
#include "support/inprocess.h"
#include "support/kelvrarun.h"
#include "support/pty.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using testsupport::ptychild;

namespace {

const testsupport::envlist utf8 = {{"LC_ALL", "C.UTF-8"}};

// Gives two digits per byte with a blank between bytes, so "xy" becomes "78 79". The bytes are
// taken as unsigned because a negative char would index outside the digits.
std::string hexbytes(const std::string &s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// What readline("nmmgr") writes at a terminal; in a pipe test the same prompt is the plain "nmmgr>
// ".
const std::string prompt = "\x1b[1;37mnmmgr\x1b[0;37m> ";

// Keys typed at a real terminal. The code under test runs in a child
// process that has the terminal as its standard input and output, with
// the crash handler installed for node 5 of the board; a child that hangs
// is ended by an alarm.
struct terminalcase : testsupport::inprocess {
  // Directory and node are set before the child is made, so that it starts with them. A body that
  // returns ends the child with status 0, which ended() expects unless told otherwise.
  std::unique_ptr<ptychild> start(const std::function<void()> &body, const testsupport::envlist &env = utf8) {
    settings.tmpdir = b.path("tmp");
    runstate.node = 5;
    return std::make_unique<ptychild>(
        [body] {
          installcrashhandler();
          alarm(60);
          body();
          quit(0);
        },
        env);
  }
  // A child that reads one line at the prompt and shows its bytes.
  std::unique_ptr<ptychild> lineat(const std::string &p) {
    return start([p] { platform::outln("line: " + hexbytes(readline(p)) + "."); });
  }
  // Waits until the child waits for keys in raw mode.
  void ready(ptychild &c) {
    // Keys typed earlier would meet the terminal's own echo and line editing.
    ASSERT_TRUE(c.waitformode(testsupport::israw)) << c.output();
  }
  void ended(ptychild &c, int status = 0) {
    // The mode is compared only after the child has ended, because it is changed while the child
    // reads.
    EXPECT_EQ(c.wait(), status) << c.output();
    EXPECT_TRUE(testsupport::samemode(c.mode(), c.initialmode())) << "terminal left changed";
  }
};

} // namespace

TEST_F(terminalcase, backspace_takes_back_a_character) {
  auto c = lineat("nmmgr");
  ready(*c);
  c->type("xy\x7fz\r");
  ended(*c);
  // Backspace wipes the y by stepping back, writing a blank and stepping back again. The z then
  // takes its place, which leaves the bytes of x and z.
  EXPECT_NE(c->output().find(prompt + "xy\b \bz\r\nline: 78 7a."), std::string::npos) << c->output();
}

TEST_F(terminalcase, cursor_keys_beep_and_are_dropped) {
  auto c = lineat("nmmgr");
  ready(*c);
  c->type("\x1b[A");  // Up, at the empty line
  c->type("\x1bOD");  // Left of the numeric block in application mode
  c->type("\x7f");    // Backspace on an empty line does nothing
  c->type("q\x1b[3~\r");
  ended(*c);
  // The two beeps before the q are for Up and Left and the one after it is for Del, so Backspace
  // on the empty line made no sound.
  EXPECT_NE(c->output().find(prompt + "\a\aq\a\r\nline: 71."), std::string::npos) << c->output();
}

TEST_F(terminalcase, a_full_line_beeps_at_every_key_but_backspace) {
  // Prompt, "> " and limit add up to 79 columns in both cases: 5 + 2 + 72 and 3 + 2 + 74.
  struct { const char *prompt; size_t limit; } cases[] = {{"nmmgr", 72}, {"msg", 74}};
  for (auto &p : cases) {
    auto c = lineat(p.prompt);
    ready(*c);
    // Two keys too many, then Backspace makes room for one more.
    c->type(std::string(p.limit + 2, 'a') + "\x7f" + "b\r");
    ended(*c);
    std::string want = std::string(p.limit - 1, 'a') + "b";
    EXPECT_NE(c->output().find("line: " + hexbytes(want) + "."), std::string::npos) << c->output();
    EXPECT_EQ(testsupport::occurrences(c->output(), "\a"), 3u) << p.prompt; // two keys and Enter
  }
}

TEST_F(terminalcase, a_typed_e_acute_arrives_as_its_cp850_byte_and_shows_as_itself) {
  auto c = lineat("msg");
  ready(*c);
  c->type("\xc3\xa9t\xc3\xa9\r");
  ended(*c);
  EXPECT_NE(c->output().find("line: 82 74 82."), std::string::npos) << c->output();
  EXPECT_NE(c->output().find("> été\r\n"), std::string::npos) << c->output();
}

TEST_F(terminalcase, a_terminal_of_another_character_set_passes_bytes) {
  // lineat has no parameter for the locale, so this test calls start itself.
  auto c = start([] { platform::outln("line: " + hexbytes(readline("msg")) + "."); }, {{"LC_ALL", "C"}});
  ready(*c);
  c->type("\xc3\xa9\r");
  ended(*c);
  EXPECT_NE(c->output().find("line: c3 a9."), std::string::npos) << c->output();
}

TEST_F(terminalcase, notices_are_shown_while_waiting_and_the_line_is_drawn_again) {
  std::string flag = b.path("notice");
  auto c = start([flag] {
    // The hook is asked repeatedly during the wait, and this flag holds it to one notice. Its
    // return value tells the reader whether something was printed, and so whether prompt and typed
    // keys must be drawn again.
    bool shown = false;
    setnoticehook([flag, &shown] {
      if (shown || access(flag.c_str(), F_OK) != 0) return false;
      shown = true;
      platform::outln("\nNotice!");
      return true;
    });
    platform::outln("line: " + hexbytes(readline("nmmgr")) + ".");
  });
  ready(*c);
  c->type("ab");
  // The notice must not appear before both keys are on the screen, or the redrawn line would lack
  // them.
  ASSERT_TRUE(c->waitfor(prompt + "ab")) << c->output();
  b.write("notice", "");
  ASSERT_TRUE(c->waitfor("\r\nNotice!\r\n" + prompt + "ab")) << c->output();
  c->type("c\r");
  ended(*c);
  EXPECT_NE(c->output().find("line: 61 62 63."), std::string::npos) << c->output();
}

TEST_F(terminalcase, the_terminal_is_restored_after_a_crash) {
  struct { const char *what; void (*fail)(); } cases[] = {
      {"run-time error", [] { platform::fail_code(101); }},
      {"fault", [] { raise(SIGSEGV); }},
  };
  for (auto &k : cases) {
    auto c = start([fail = k.fail] {
      // The keyboard is used once before the failure, as a crash before that would say nothing
      // about restoring the mode.
      if (!keypressed()) platform::outln("waiting");
      fail();
    });
    ASSERT_TRUE(c->waitfor("waiting")) << k.what;
    ended(*c, exit_crash);
    EXPECT_NE(c->output().find("> Mulo meditation:"), std::string::npos) << k.what << c->output();
  }
}

TEST_F(terminalcase, stop_signals_restore_the_terminal_and_then_end_the_program) {
  struct { const char *what; int sig; const char *keys; } cases[] = {
      {"SIGTERM", SIGTERM, ""}, {"SIGHUP", SIGHUP, ""}, {"Ctrl-C", SIGINT, "\x03"},
  };
  for (auto &k : cases) {
    auto c = lineat("nmmgr");
    ready(*c);
    // Ctrl-C is typed as byte 3 at the terminal, while the other two signals are sent to the
    // process.
    if (*k.keys) c->type(k.keys);
    else kill(c->pid(), k.sig);
    // The status is 128 plus the signal number, for example 143 for SIGTERM, which is 15.
    ended(*c, 128 + k.sig);
  }
}

namespace {
// Stands outside the test because a lambda handed to signal() cannot capture variables; it is
// atomic because a signal handler sets it while the loop reads it.
std::atomic<bool> stoprequested{false};
} // namespace

TEST_F(terminalcase, a_stop_handler_of_the_program_is_left_alone) {
  auto c = start([] {
    // The handler is in place before the first keyboard call and must still be the one that runs.
    // The loop then ends by itself, and the status is 0 instead of 143.
    signal(SIGTERM, [](int) { stoprequested = true; });
    keypressed();
    platform::outln("waiting");
    while (!stoprequested) waitkey(23);
    platform::outln("orderly stop");
  });
  ASSERT_TRUE(c->waitfor("waiting"));
  ready(*c);
  kill(c->pid(), SIGTERM);
  ended(*c, 0);
  EXPECT_NE(c->output().find("orderly stop"), std::string::npos) << c->output();
}

namespace {

// Standard input is a pipe holding the input, its writer closed.
struct pipedcase : testsupport::inprocess {
  // The input is written before anything reads it, so it has to fit into the pipe's buffer.
  std::string withinput(const std::string &input, const std::function<void()> &body) {
    return quitoutput([&] {
      int p[2];
      if (pipe(p) != 0 || write(p[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        _exit(3);
      // While a write end stays open, a read after the last byte would wait instead of reporting
      // the end.
      close(p[1]);
      dup2(p[0], 0);
      close(p[0]);
      alarm(60); // a hang fails the test
      body();
      quit(0);
    });
  }
};

// The brackets make empty values and blanks at the edges visible.
void show(const std::string &what, const std::string &value) { platform::outln(what + "[" + value + "]"); }

} // namespace

TEST_F(pipedcase, words_and_the_rest_of_the_line_come_from_the_buffer) {
  // A prompt appears only when a new line has to be read. The first call reads the line and takes
  // "no"; the second finds "5" waiting, so its prompt "node" is never shown. In the second line
  // each blank ends a word, so two blanks give an empty word between a and b.
  std::string out = withinput("no 5 hi there\r\na  b\n", [] {
    show("w", nextword("nmmgr"));
    show("w", nextword("node"));
    show("empty", lineempty() ? "yes" : "no");
    show("rest", restofline("msg"));
    show("empty", lineempty() ? "yes" : "no");
    show("w", nextword("nmmgr"));
    show("w", nextword("nmmgr")); // the second of two blanks
    show("take", takerest());
  });
  EXPECT_EQ(out,
            "nmmgr> no 5 hi there\n"
            "w[no]\nw[5]\nempty[no]\nrest[hi there]\nempty[yes]\n"
            "nmmgr> a  b\n"
            "w[a]\nw[]\ntake[b]\n");
}

TEST_F(pipedcase, empty_lines_are_asked_for_again_by_nextword_only) {
  // nextword prompts three times before it gets "word". The empty line after that is a valid
  // answer for restofline.
  std::string out = withinput("\r\n\nword\n\n", [] {
    show("w", nextword("nmmgr"));
    show("rest", restofline("msg"));
  });
  EXPECT_EQ(out, "nmmgr> \nnmmgr> \nnmmgr> word\nw[word]\nmsg> \nrest[]\n");
}

TEST_F(pipedcase, line_ends_of_every_kind_are_one_enter) {
  // A CR followed by LF is one Enter, but CR CR LF is two, hence the empty line after "four". The
  // last line has no line end and is completed by the end of the input. editline itself never
  // shows the "p" it is given.
  std::string out = withinput("one\rtwo\r\nthree\nfour\r\r\nfive", [] {
    for (int i = 0; i < 6; ++i) show("", editline("p", 70));
  });
  EXPECT_EQ(out, "one\n[one]\ntwo\n[two]\nthree\n[three]\nfour\n[four]\n\n[]\nfive\n[five]\n");
}

TEST_F(pipedcase, the_end_of_the_input_ends_reading_at_once) {
  // Text without a final Enter is still returned. After that, nextword has to give up with an
  // empty word, because asking again, as it does for an empty line, would never end. readkey
  // reports the end as 26.
  std::string out = withinput("last words", [] {
    show("line", readline("nmmgr"));
    show("ended", inputended() ? "yes" : "no");
    show("line", readline("nmmgr"));
    show("w", nextword("nmmgr"));
    show("rest", restofline("msg"));
    show("key", keypressed() ? "yes" : "no");
    show("readkey", std::to_string(readkey()));
    show("wait", waitkey(10) ? "yes" : "no");
  });
  EXPECT_EQ(out,
            "nmmgr> last words\nline[last words]\nended[yes]\n"
            "nmmgr> \nline[]\nnmmgr> \nw[]\nmsg> \nrest[]\n"
            "key[no]\nreadkey[26]\nwait[no]\n");
}

TEST_F(pipedcase, a_notice_redraws_the_prompt_and_what_was_typed) {
  std::string out = withinput("xyz\n", [] {
    int calls = 0;
    setnoticehook([&calls] {
      // The hook is asked before each key: calls 1 and 2 come before x and y, and call 3 comes
      // before z. The redrawn line therefore starts with xy, and z follows it.
      if (++calls != 3) return false; // after two keys
      platform::outln("\nNOTICE");
      return true;
    });
    show("line", readline("nmmgr"));
  });
  EXPECT_EQ(out, "nmmgr> xy\nNOTICE\nnmmgr> xyz\nline[xyz]\n");
}

TEST_F(pipedcase, bytes_pass_as_they_come) {
  // No escape sequences, no code page: a pipe's bytes are the keys.
  std::string out = withinput("\x1b[A\xc3\xa9\t\n", [] { show("", hexbytes(editline("p", 70))); });
  // Six bytes come before the Enter and six come back, the tab among them as an ordinary
  // character.
  EXPECT_NE(out.find("[1b 5b 41 c3 a9 09]"), std::string::npos) << out;
}
