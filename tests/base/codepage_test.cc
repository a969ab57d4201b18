/*
 * Checks tocp850 and fromcp850 against fixed bytes and against each other, with a question mark
 * expected for whatever CP850 lacks or UTF-8 forbids.
 */
#include "base/codepage.h"

#include <gtest/gtest.h>

TEST(codepage, accented_letters_become_their_cp850_bytes) {
  struct {
    const char *utf8;
    std::string cp850;
  } cases[] = {
      {"é", "\x82"},       {"ä", "\x84"}, {"ö", "\x94"},       {"Ä", "\x8e"},
      {"Hyödyllisiä", "Hy\x94" "dyllisi\x84"}, {"plain", "plain"}, {"ß", "\xe1"},
      {"€", "?"},          {"漢", "?"},
  };
  for (auto &c : cases) EXPECT_EQ(tocp850(c.utf8), c.cp850) << c.utf8;
}

TEST(codepage, every_cp850_byte_goes_to_utf8_and_back) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(tocp850(fromcp850(all)), all);
}

TEST(codepage, malformed_utf8_becomes_question_marks) {
  EXPECT_EQ(tocp850("a\xc3"), "a?");             // cut short
  EXPECT_EQ(tocp850("\xc0\xaf"), "??");          // overlong slash
  EXPECT_EQ(tocp850("\xed\xa0\x80"), "?");       // a surrogate
  // The literal is split because b is a hex digit and would otherwise join the escape before it.
  EXPECT_EQ(tocp850("\xff" "b"), "?b");
  // Three marks, one for each byte, while the three bytes of the surrogate above share one.
  EXPECT_EQ(tocp850("\xf8\x80\x80"), "???");   // a byte no character starts with
}
