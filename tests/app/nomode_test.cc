#include "support/board.h"
#include "support/boardmsg.h"

#include <gtest/gtest.h>

using testsupport::boardrecord;
using testsupport::run_kelvra;
using testsupport::tempboard;

namespace {
// A board of twelve nodes, the bot on node 9.
struct nomodefixture : ::testing::Test {
  tempboard b;
  void SetUp() override {
    std::string c = testsupport::basic_config();
    testsupport::replace_all(c, "nodes=3\n", "nodes=12\n");
    b.config(c);
  }
};
} // namespace

TEST_F(nomodefixture, sends_the_words_from_the_bots_node) {
  b.write("tmp/bbbsmsg.7", boardrecord(3, 49, "waiting"));
  auto r = run_kelvra({"5", "-", "no", "7", "hello", "world"}, b.root());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(b.read("tmp/bbbsmsg.7"), boardrecord(3, 49, "waiting") + boardrecord(9, 49, "hello world "));
}

// A node of the board, or the bot's own, gets the message; any other
// number is refused with a line naming it, and no message file is made.
TEST_F(nomodefixture, only_nodes_of_the_board_are_sent_to) {
  struct { const char *node; const char *file; bool sent; } cases[] = {
      {"1", "tmp/bbbsmsg.1", true},
      {"12", "tmp/bbbsmsg.12", true},
      {" 12", "tmp/bbbsmsg.12", true},
      {"9", "tmp/bbbsmsg.9", true},
      {"13", "tmp/bbbsmsg.13", false}, // past nodes=
      {"0", "tmp/bbbsmsg.0", false},
      {"-3", "tmp/bbbsmsg.-3", false},
      {"300", "tmp/bbbsmsg.300", false},
      {"251", "tmp/bbbsmsg.251", false},
  };
  for (auto &c : cases) {
    std::remove(b.path(c.file).c_str());
    auto r = run_kelvra({"5", "-", "no", c.node, "hi"}, b.root());
    if (c.sent) {
      EXPECT_EQ(r.status, 0) << c.node << r.out;
      EXPECT_EQ(b.read(c.file), boardrecord(9, 49, "hi ")) << c.node;
    } else {
      EXPECT_EQ(r.status, 42) << c.node << r.out;
      EXPECT_NE(r.out.find(std::string("no: node ") + c.node + " is not a node of this board (1 to 12). Refused.\n"),
                std::string::npos) << r.out;
      EXPECT_FALSE(b.exists(c.file)) << c.node;
    }
  }
}

TEST_F(nomodefixture, a_node_that_is_not_a_number_is_refused) {
  for (const char *node : {"x", "7x", "$zz"}) {
    auto r = run_kelvra({"5", "-", "no", node, "hi"}, b.root());
    EXPECT_EQ(r.status, 0) << node;
    EXPECT_NE(r.out.find("\nInvalid node number.\n"), std::string::npos) << node << r.out;
  }
  EXPECT_FALSE(b.exists("tmp/bbbsmsg.x"));
}

TEST_F(nomodefixture, verbose_names_a_missing_file) {
  auto r = run_kelvra({"5", "-", "no", "4", "hi", "--verbose"}, b.root());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(b.path("tmp/bbbsmsg.4") + ": no such file. non fatal.\n"), std::string::npos) << r.out;
  // "--verbose" is a word of the message as well
  EXPECT_EQ(b.read("tmp/bbbsmsg.4"), boardrecord(9, 49, "hi --verbose "));
}
