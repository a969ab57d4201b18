#include "bot/chat.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "support/inprocess.h"

#include <gtest/gtest.h>
#include <map>

namespace {

struct chatcase : testsupport::inprocess {
  // How often each reply comes up in n replies. The reply reseeds from the
  // millisecond counter, so every draw waits for the counter to move on.
  std::map<std::string, int> replies(const std::string &text, int n) {
    std::map<std::string, int> seen;
    uint32_t last = platform::millis();
    for (int i = 0; i < n; ++i) {
      while (platform::millis() == last) platform::sleep_ms(0);
      last = platform::millis();
      ++seen[dudereply(text)];
    }
    return seen;
  }
};

} // namespace

TEST(chatfields, fields_split_at_backslashes_and_words_at_blanks) {
  struct { std::string entry; int n; const char *field; } cases[] = {
      {"hi\\hello\\moi", 1, "hi"},   {"hi\\hello\\moi", 3, "moi"}, {"hi\\hello\\moi", 4, ""},
      {"one", 1, "one"},             {"one", 2, ""},               {"a\\", 2, ""},
      {"", 1, ""},                   {"a\\b", 0, ""},
      // Two separators in a row: the field after the first starts with the
      // second, and the next one starts after it.
      {"a\\\\b", 2, "\\b"},          {"a\\\\b", 3, "b"},           {"\\x", 1, "\\x"},
  };
  for (auto &c : cases) EXPECT_EQ(nthfield(c.n, c.entry), c.field) << c.entry << " " << c.n;
  EXPECT_EQ(fieldcount("hi\\hello\\moi"), 3);
  EXPECT_EQ(fieldcount("Hi there!\\Hello you!\\"), 3);
  EXPECT_EQ(fieldcount(""), 1);

  EXPECT_EQ(blankcount("dog and cat"), 3);
  EXPECT_EQ(blankcount("hello "), 2);
  EXPECT_EQ(blankword(2, "dog and cat"), "and");
  EXPECT_EQ(blankword(2, "a  b"), " b");
  EXPECT_EQ(blankword(3, "a  b"), "b");
  EXPECT_EQ(blankword(2, "hello "), "");
  EXPECT_EQ(blankword(1, "hello!"), "hello!");
}

TEST_F(chatcase, a_trigger_gets_one_of_the_first_alternatives_about_equally) {
  settings.dtwords = {"hi\\hello"};
  settings.dtphrases = {"Hi there!\\Hello you!\\"};
  settings.dtrandom = {"random"};
  auto seen = replies("HELLO world", 400);
  EXPECT_EQ(seen.size(), 2u);
  // 400 fair draws: 200 each, standard deviation 10.
  EXPECT_GT(seen["Hi there!"], 140);
  EXPECT_GT(seen["Hello you!"], 140);
}

TEST_F(chatcase, the_last_alternative_is_never_chosen) {
  settings.dtwords = {"x", "y"};
  settings.dtphrases = {"One\\Two\\Three", "Only"};
  auto seen = replies("x", 200);
  EXPECT_EQ(seen.count("Three"), 0u);
  EXPECT_GT(seen["One"], 0);
  EXPECT_GT(seen["Two"], 0);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(dudereply("y"), "Only"); // a single field always
}

TEST_F(chatcase, the_earliest_word_picks_the_group) {
  settings.dtwords = {"cat", "dog"};
  settings.dtphrases = {"meow", "woof"};
  EXPECT_EQ(dudereply("dog and cat"), "woof");
  EXPECT_EQ(dudereply("a CAT and a dog"), "meow");
  settings.dtwords = {"pet\\dog", "dog"};
  EXPECT_EQ(dudereply("dog"), "meow"); // the first group in list order
}

TEST_F(chatcase, words_match_whole_and_without_regard_to_case) {
  settings.dtwords = {"hello"};
  settings.dtphrases = {"matched"};
  settings.dtrandom = {"unmatched"};
  struct { const char *text; const char *reply; } cases[] = {
      {"HeLLo", "matched"}, {"hello!", "unmatched"}, {"hellohello", "unmatched"},
      {"say hello", "matched"}, {"", "unmatched"},
  };
  for (auto &c : cases) EXPECT_EQ(dudereply(c.text), c.reply) << c.text;
}

TEST_F(chatcase, an_empty_word_meets_no_trigger) {
  // A trailing blank (the no command ends every message with one) and an
  // entry that ends in a backslash must not make a match of nothing.
  settings.dtwords = {"hi\\"};
  settings.dtphrases = {"greeting"};
  settings.dtrandom = {"remark"};
  EXPECT_EQ(dudereply("what now "), "remark");
  EXPECT_EQ(dudereply("hi "), "greeting");
}

TEST_F(chatcase, without_a_match_every_remark_comes_up) {
  settings.dtwords = {"hi"};
  settings.dtphrases = {"Hi!"};
  settings.dtrandom = {"first", "second", "third"};
  auto seen = replies("nothing to see", 150);
  EXPECT_EQ(seen.size(), 3u);
  for (auto &r : settings.dtrandom) EXPECT_GT(seen[r], 0) << r;
}

TEST_F(chatcase, empty_lists_give_an_empty_reply) {
  EXPECT_EQ(dudereply("hello"), "");
  settings.dtwords = {"hello"};
  settings.dtphrases = {""};
  EXPECT_EQ(dudereply("hello"), "");
}
