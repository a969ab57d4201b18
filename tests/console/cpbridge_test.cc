/*
 * Checks the conversion between the CP850 bytes the program works with and the characters a
 * terminal shows or a user types. terminaloutput runs a piece of output on a terminal under a
 * given locale, while output_of catches it where there is no terminal.
 */
#include "console/cpbridge.h"
#include "support/inprocess.h"
#include "support/pty.h"

#include <gtest/gtest.h>

using testsupport::terminaloutput;

namespace {
const testsupport::envlist utf8 = {{"LC_ALL", "C.UTF-8"}};
const testsupport::envlist plainc = {{"LC_ALL", "C"}};
const std::string titlebar = "\xde Bar \xdd";
} // namespace

TEST(cpbridge, a_utf8_terminal_shows_cp850_characters) {
  EXPECT_EQ(terminaloutput([] { conout("Hyv\x84\x84 p\x84iv\x84\x84 \x82t\x82"); }, utf8),
            "Hyvää päivää été");
  EXPECT_EQ(terminaloutput([] { conoutln("\x1b[1;37m\x8e"); }, utf8), "\x1b[1;37mÄ\n");
  // The frame bytes are the half blocks only in the title bar's frame.
  EXPECT_EQ(terminaloutput([&] { conoutframe(titlebar); }, utf8), "▐ Bar ▌");
  // Plain conout takes the same two bytes as ordinary CP850 characters, 0xDE as Ì and 0xDD as ¦.
  EXPECT_EQ(terminaloutput([&] { conout(titlebar); }, utf8), "Ì Bar ¦");
}

// There a byte 0x80-0x9F would be a C1 control (0x9B: CSI).
TEST(cpbridge, a_terminal_of_another_character_set_gets_no_byte_it_lacks) {
  EXPECT_EQ(terminaloutput([] { conout("\x82t\x82 \x9b[2J \x9d]0;x\x07"); }, plainc), "?t? ?[2J ?]0;x\x07");
  EXPECT_EQ(terminaloutput([&] { conoutframe(titlebar); }, plainc), titlebar);
}

struct cpbridgecase : testsupport::inprocess {};

TEST_F(cpbridgecase, pipes_and_files_are_never_converted) {
  // Even under a UTF-8 locale the bytes stay as they are, because the output is not a terminal.
  setenv("LC_ALL", "C.UTF-8", 1);
  std::string out = output_of([&] {
    conout("\x82");
    conoutframe(titlebar);
  });
  unsetenv("LC_ALL");
  EXPECT_EQ(out, "\x82" + titlebar);
}

TEST(cpbridge, typed_utf8_characters_become_cp850_bytes) {
  // CP850 has neither the euro sign nor Chinese characters, and a lone 0xC3 is an unfinished
  // character: each becomes a question mark.
  struct { std::string utf8; unsigned char byte; } cases[] = {
      {"é", 0x82}, {"ä", 0x84}, {"Ö", 0x99}, {"ß", 0xe1}, {"€", '?'}, {"漢", '?'}, {"a", 'a'},
      {"\xc3", '?'},
  };
  for (auto &c : cases) EXPECT_EQ(typedbyte(c.utf8), c.byte) << c.utf8;
  EXPECT_EQ(utf8length(0xc3), 2u);
  EXPECT_EQ(utf8length(0xe2), 3u);
  EXPECT_EQ(utf8length(0xf0), 4u);
  EXPECT_EQ(utf8length('a'), 1u);
  EXPECT_EQ(utf8length(0xc0), 1u); // never starts a well-formed character
  EXPECT_EQ(framechars("\xde\xdd\x82"), "▐▌é");
}
