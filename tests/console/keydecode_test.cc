/*
 * Checks how decodekey turns terminal bytes into PC key events. It looks at the start of a buffer
 * and returns how many bytes the first key takes, or 0 when the key is not yet complete. An
 * ordinary key has its code in ch, while an extended key has 0 there and its code in scan. The
 * caller passes two flags: one says that no more bytes will come, the other whether UTF-8
 * characters are to be joined.
 */
#include "console/keydecode.h"

#include <gtest/gtest.h>

namespace {
struct decoded {
  size_t length;
  int ch, scan;
};

// The defaults stand for a UTF-8 terminal that may still send more bytes.
decoded decode(const std::string &bytes, bool complete = false, bool utf8 = true) {
  keyevent k;
  size_t n = decodekey(bytes, complete, utf8, k);
  return {n, k.ch, k.scan};
}
} // namespace

TEST(decodekey, terminal_sequences_become_pc_keys) {
  // An unknown sequence is consumed whole and gives 0 in both fields, so its tail is not taken for
  // typed letters; NUL differs from it by scan 3. A broken character or an ESC before a letter
  // takes one byte, which leaves the next byte as a key of its own. The literal "\xc3" "a" is
  // split because the compiler would otherwise read the a as a further hex digit.
  struct { const char *name; std::string bytes; decoded want; } cases[] = {
      {"a", "a", {1, 'a', 0}},
      {"Enter", "\r", {1, 13, 0}},
      {"DEL is Backspace", "\x7f", {1, 8, 0}},
      {"Ctrl-H", "\x08", {1, 8, 0}},
      {"Tab", "\t", {1, 9, 0}},
      {"NUL is Ctrl-@", std::string(1, '\0'), {1, 0, 3}},
      {"Up", "\x1b[A", {3, 0, 72}},
      {"Down", "\x1b[B", {3, 0, 80}},
      {"Right", "\x1b[C", {3, 0, 77}},
      {"Left", "\x1b[D", {3, 0, 75}},
      {"Home", "\x1b[H", {3, 0, 71}},
      {"End", "\x1b[F", {3, 0, 79}},
      {"Up, application mode", "\x1bOA", {3, 0, 72}},
      {"Home, application mode", "\x1bOH", {3, 0, 71}},
      {"Home, VT220", "\x1b[1~", {4, 0, 71}},
      {"Ins", "\x1b[2~", {4, 0, 82}},
      {"Del", "\x1b[3~", {4, 0, 83}},
      {"End, VT220", "\x1b[4~", {4, 0, 79}},
      {"PgUp", "\x1b[5~", {4, 0, 73}},
      {"PgDn", "\x1b[6~", {4, 0, 81}},
      {"Ctrl-Left", "\x1b[1;5D", {6, 0, 115}},
      {"Ctrl-Right", "\x1b[1;5C", {6, 0, 116}},
      {"Ctrl-End", "\x1b[1;5F", {6, 0, 117}},
      {"Ctrl-PgDn", "\x1b[6;5~", {6, 0, 118}},
      {"Ctrl-Home", "\x1b[1;5H", {6, 0, 119}},
      {"Ctrl-PgUp", "\x1b[5;5~", {6, 0, 132}},
      {"Ctrl-Up", "\x1b[1;5A", {6, 0, 141}},
      {"Ctrl-Down", "\x1b[1;5B", {6, 0, 145}},
      {"Shift-Up is Up", "\x1b[1;2A", {6, 0, 72}},
      {"F1", "\x1bOP", {3, 0, 59}},
      {"F1, Linux console", "\x1b[[A", {4, 0, 59}},
      {"F5", "\x1b[15~", {5, 0, 63}},
      {"F12", "\x1b[24~", {5, 0, 134}},
      {"unknown sequence", "\x1b[99~", {5, 0, 0}},
      {"unknown private sequence", "\x1b[?1;2c", {7, 0, 0}},
      {"ESC before a letter", "\x1b" "x", {1, 27, 0}},
      {"only the first key", "\x1b[Axyz", {3, 0, 72}},
      {"e acute", "\xc3\xa9", {2, 0x82, 0}},
      {"A umlaut", "\xc3\x84", {2, 0x8e, 0}},
      {"no CP850 character", "\xe2\x82\xac", {3, '?', 0}},
      {"a stray continuation byte", "\xa9", {1, '?', 0}},
      {"a lead byte cut short", "\xc3" "a", {1, '?', 0}},
  };
  for (auto &c : cases) {
    decoded got = decode(c.bytes);
    EXPECT_EQ(got.length, c.want.length) << c.name;
    EXPECT_EQ(got.ch, c.want.ch) << c.name;
    EXPECT_EQ(got.scan, c.want.scan) << c.name;
  }
}

TEST(decodekey, a_started_key_waits_for_its_rest_unless_nothing_more_comes) {
  for (std::string start : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[[", "\xc3", "\xe2\x82"}) {
    EXPECT_EQ(decode(start).length, 0u) << start.size();
    decoded alone = decode(start, true);
    // A length of 0 would leave the bytes in the buffer although nothing can follow to complete
    // them.
    EXPECT_GE(alone.length, 1u);
    if (start[0] == '\x1b') {
      // A lone Escape; what follows it is typed keys of their own.
      EXPECT_EQ(alone.length, 1u);
      EXPECT_EQ(alone.ch, 27);
    } else {
      EXPECT_EQ(alone.ch, '?');
    }
  }
  EXPECT_EQ(decode("").length, 0u);
}

TEST(decodekey, without_utf8_every_byte_is_a_key) {
  // The two bytes of é are now two keys, and the first comes back as 0xc3, which is 195 and not a
  // negative char value.
  decoded got = decode("\xc3\xa9", false, false);
  EXPECT_EQ(got.length, 1u);
  EXPECT_EQ(got.ch, 0xc3);
  EXPECT_EQ(decode("\x82", false, false).ch, 0x82);
}
