#include "base/callertext.h"
#include "support/inprocess.h"
#include "support/pty.h"

#include <gtest/gtest.h>

using testsupport::terminaloutput;

namespace {
const testsupport::envlist utf8 = {{"LC_ALL", "C.UTF-8"}};
const testsupport::envlist plainc = {{"LC_ALL", "C"}};
// ESC sequences, an OSC that sets the title, BEL, CR, BS, DEL, and the
// bytes a terminal outside UTF-8 takes for CSI and OSC (0x9B, 0x9D).
const std::string hostile = "A\x1b[2J\x1b]0;owned\x07\r\b\x7f\x9b" "1m\x9d" "52;c;eA==\x07\x82.ZIP";
} // namespace

TEST(callertext, a_terminal_gets_no_control_of_the_caller_in_either_locale) {
  struct {
    const char *what;
    testsupport::envlist env;
    std::string shown;
  } cases[] = {
      // 0x9B, 0x9D and 0x82 are the CP850 letters there.
      {"UTF-8", utf8, "A?[2J?]0;owned????\xc3\xb8" "1m\xc3\x98" "52;c;eA==?\xc3\xa9.ZIP"},
      {"C", plainc, "A?[2J?]0;owned?????1m?52;c;eA==??.ZIP"},
  };
  for (auto &k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(terminaloutput([] { screenln(hostile); }, k.env), k.shown + "\n");
  }
}

struct callertextcase : testsupport::inprocess {};

TEST_F(callertextcase, a_pipe_gets_the_letters_unchanged_and_no_control) {
  std::string out = output_of([] { screenln(hostile); });
  EXPECT_EQ(out, "A?[2J?]0;owned????\x9b" "1m\x9d" "52;c;eA==?\x82.ZIP\n");
}

TEST(callertext, files_show_control_bytes_as_escapes) {
  struct {
    std::string in, shown, logged;
  } cases[] = {
      {hostile, "A\\x1b[2J\\x1b]0;owned\\x07\\r\\x08\\x7f\x9b" "1m\x9d" "52;c;eA==\\x07\x82.ZIP",
       "A\\x1b[2J\\x1b]0;owned\\x07\\r\\x08\\x7f\x9b" "1m\x9d" "52;c;eA==\\x07\x82.ZIP"},
      {"a\tb\nc", "a\\tb\\nc", "a\\tb\\nc"},
      {"C:\\DOS\\x1b", "C:\\DOS\\x1b", "C:\\\\DOS\\\\x1b"},
      {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
      {"PLAIN.ZIP", "PLAIN.ZIP", "PLAIN.ZIP"},
  };
  for (auto &k : cases) {
    EXPECT_EQ(filetext(k.in), k.shown);
    EXPECT_EQ(filetext(k.in, true), k.logged);
    // What a file holds steers nothing when it is shown again.
    EXPECT_EQ(filetext(filetext(k.in)), filetext(k.in));
  }
}
