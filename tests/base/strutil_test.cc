/*
 * Pins down the edge cases of the string helpers with small tables of inputs and results: where a
 * replacement is cut, which dot ends a name, how blanks separate words, which numbers are accepted
 * and when a value is quoted for the shell. Only the fileexists test touches the disk, through a
 * temporary board.
 */
#include "base/strutil.h"
#include "support/board.h"

#include <gtest/gtest.h>

// The arguments are the pattern, the text and the replacement. A pattern longer than the text
// leaves it unchanged, and an empty one matches at the start, so the replacement goes in front.
TEST(replacestr, replaces_only_the_first_occurrence) {
  EXPECT_EQ(replacestr("%f", "scan %f %f", "x"), "scan x %f");
  EXPECT_EQ(replacestr("abcdef", "abc", "x"), "abc");
  EXPECT_EQ(replacestr("", "text", "pre"), "pretext");
  EXPECT_EQ(replacestr("%f", "none here", "x"), "none here");
  EXPECT_EQ(replacestr("%F", "%f", "x"), "%f"); // case counts
}

TEST(replacestr, cuts_the_result_to_255) {
  // The full result would be 1 + 300 + 1 = 302 bytes; the cut at 255 keeps the a and 254 x's and
  // loses the b.
  std::string r = replacestr("%f", "a%fb", std::string(300, 'x'));
  EXPECT_EQ(r.size(), 255u);
  EXPECT_EQ(r, "a" + std::string(254, 'x'));
}

TEST(lowercase, changes_only_a_to_z) {
  EXPECT_EQ(lowercase("\x8E" "BC.ZIP"), "\x8E" "bc.zip"); // CP850 capital A-umlaut stays
  EXPECT_EQ(lowercase("MiX3d_[Z]"), "mix3d_[z]");
}

TEST(stripext, cuts_at_the_last_dot) {
  struct { const char *in, *out; } cases[] = {
      {"report.final.zip", "report.final"}, {".profile", ".profile"}, {"readme", "readme"},
      {"d:\\up.dir\\readme", "d:\\up"}, {"archive.tar.gz", "archive.tar"}, {"noext", "noext"},
      {"", ""}, {"a.", "a"},
  };
  for (auto &c : cases) EXPECT_EQ(stripext(c.in), c.out) << c.in;
}

TEST(secondword, takes_the_word_after_the_first) {
  struct { const char *in, *out; } cases[] = {
      {"12 d:\\hold\\user5 x", "d:\\hold\\user5"}, {" a b", "b"}, {"  a b", "a"},
      {"single", ""}, {"", ""}, {"one   ", ""}, {"a\tb", "b"},
  };
  for (auto &c : cases) EXPECT_EQ(secondword(c.in), c.out) << c.in;
}

TEST(nthword, cuts_one_word_at_a_time) {
  // A single blank ends a word, so the second of two blanks stays at the front of the result.
  EXPECT_EQ(nthword("k zip", 2), "zip");
  EXPECT_EQ(nthword("k  zip", 2), " zip");
  EXPECT_EQ(nthword("one", 2), "");
  EXPECT_EQ(nthword("one two three", 3), "three");
  EXPECT_EQ(nthword("one two three", 1), "one");
  EXPECT_EQ(nthword("", 1), "");
}

TEST(fileexists, is_false_for_directories_empty_names_and_missing_paths) {
  testsupport::tempboard b;
  b.write("up/file.txt", "x");
  EXPECT_TRUE(fileexists(b.path("up/file.txt")));
  EXPECT_FALSE(fileexists(b.path("up")));
  EXPECT_FALSE(fileexists(""));
  EXPECT_FALSE(fileexists(b.path("nodir/file.txt")));
}

// Hexadecimal values may fill all 32 bits and wrap to negative, so $FFFFFFFF is -1, while decimal
// 2147483648 is refused. Leading blanks are accepted, trailing ones are not.
TEST(strtoint, follows_the_configuration_convention) {
  struct { const char *in; bool ok; int32_t v; } cases[] = {
      {"0", true, 0}, {"42", true, 42}, {"  7", true, 7}, {"+5", true, 5}, {"-3", true, -3},
      {"$FFFFFFFF", true, -1}, {"$ff", true, 255}, {"$0000000010", true, 16},
      {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"", false, 0},
      {"7 ", false, 0}, {"x", false, 0}, {"$", false, 0}, {"$1FFFFFFFF", false, 0},
      {"-", false, 0}, {"1e3", false, 0}, {"99999999999999999999", false, 0},
  };
  for (auto &c : cases) {
    int32_t v = 12345;
    EXPECT_EQ(strtoint(c.in, v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.in;
    }
  }
}

TEST(shellquote, quotes_only_values_with_unsafe_bytes) {
  EXPECT_EQ(shellquote("/up/file.zip"), "/up/file.zip");
  EXPECT_EQ(shellquote("a b"), "'a b'");
  EXPECT_EQ(shellquote("x;touch pwned.zip"), "'x;touch pwned.zip'");
  // A quote inside closes the quoted part, follows as an escaped quote, and opens a new part.
  EXPECT_EQ(shellquote("it's"), "'it'\\''s'");
  EXPECT_EQ(shellquote("$(id).zip"), "'$(id).zip'");
}
