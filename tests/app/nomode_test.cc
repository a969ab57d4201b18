#include "support/board.h"
#include "support/boardmsg.h"

#include <gtest/gtest.h>

using testsupport::boardrecord;
using testsupport::run_kelvra;
using testsupport::tempboard;

namespace {
struct nomodefixture : ::testing::Test {
  tempboard b;
  void SetUp() override { b.config(testsupport::basic_config()); }
};
} // namespace

TEST_F(nomodefixture, sends_the_words_from_the_bots_node) {
  b.write("tmp/bbbsmsg.7", boardrecord(3, 49, "waiting"));
  auto r = run_kelvra({"5", "-", "no", "7", "hello", "world"}, b.root());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(b.read("tmp/bbbsmsg.7"), boardrecord(3, 49, "waiting") + boardrecord(9, 49, "hello world "));
}

TEST_F(nomodefixture, node_numbers_are_taken_as_they_convert) {
  struct { const char *node; const char *file; } cases[] = {
      {"0", "tmp/bbbsmsg.0"},
      {"-3", "tmp/bbbsmsg.-3"},
      {"300", "tmp/bbbsmsg.300"}, // no range check
      {" 12", "tmp/bbbsmsg.12"},
  };
  for (auto &c : cases) {
    auto r = run_kelvra({"5", "-", "no", c.node, "hi"}, b.root());
    EXPECT_EQ(r.status, 0) << c.node << r.out;
    EXPECT_EQ(b.read(c.file), boardrecord(9, 49, "hi ")) << c.node;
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
