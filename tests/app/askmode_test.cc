// ask: a SysOp's first talk to the bot, as a caller on a node would, with
// the real daemon answering.
#include "support/daemonboard.h"

#include <gtest/gtest.h>

using testsupport::daemonboard;

namespace {
// Node 3 with the word help gives: 3 - sconf=<board>/sconf ask help. With no words the line ends
// at ask, which the last test needs to get the usage.
std::vector<std::string> askargs(const daemonboard &d, const std::string &node, const std::vector<std::string> &words) {
  std::vector<std::string> a = {node, "-", "sconf=" + d.b.path("sconf"), "ask"};
  a.insert(a.end(), words.begin(), words.end());
  return a;
}
} // namespace

TEST(askmode, the_bot_answers_the_node_that_asked_and_the_answers_are_shown) {
  daemonboard d;
  auto daemon = d.start();
  d.b.write("tmp/bbbsmsg.3", ""); // the board's file of the caller's node
  auto r = testsupport::run_kelvra(askargs(d, "3", {"help"}), d.b.root(), "", 60);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("To the bot on node 9 as node 3: help\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("9> Kelvra dude usage: \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("9> kotikokki             Hyödyllisiä reseptejä kotikokkaajille. \n"), std::string::npos)
      << "code page 850 shown as the terminal's characters\n" << r.out;
  // The count is exact, so this also fails when the bot's help gains or loses a message.
  EXPECT_EQ(d.texts(3).size(), 4u) << "the answers stay in the node's file for the board";
}

// No daemon is started, so ask has to give up by itself. Its status 1 differs from the 42 of a
// refused call, which lets a script tell the two apart.
TEST(askmode, without_a_daemon_it_says_so_and_ends_with_status_1) {
  daemonboard d;
  auto r = testsupport::run_kelvra(askargs(d, "3", {"help"}), d.b.root(), "", 60);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("ask: no answer from the bot on node 9 within 5 s: is the answer daemon running"),
            std::string::npos) << r.out;
}

// No daemon runs here either: a node let through would go unanswered and end with 1, so the 42
// shows that the refusal comes first.
TEST(askmode, the_bots_own_node_and_no_node_of_the_board_are_refused) {
  daemonboard d;
  for (const char *node : {"9", "0", "21"}) {
    auto r = testsupport::run_kelvra(askargs(d, node, {"help"}), d.b.root(), "", 30);
    EXPECT_EQ(r.status, 42) << node << r.out;
    EXPECT_NE(r.out.find("is not a caller's node of this board"), std::string::npos) << r.out;
  }
  // Node 3 was accepted in the tests above, so only the missing message can bring the usage here.
  auto r = testsupport::run_kelvra(askargs(d, "3", {}), d.b.root(), "", 30);
  EXPECT_EQ(r.status, 42);
  EXPECT_NE(r.out.find("Usage: kelvra <node> - ask <msg>"), std::string::npos) << r.out;
}
