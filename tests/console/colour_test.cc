/*
 * Checks that setcolor and ansiout write escape sequences to a terminal and nothing to other
 * outputs, by running the same calls through terminaloutput and output_of.
 */
#include "console/colour.h"
#include "support/inprocess.h"
#include "support/pty.h"

#include <gtest/gtest.h>

using testsupport::terminaloutput;

TEST(setcolor, writes_the_sequence_of_each_index_to_a_terminal) {
  // The ESC byte is left out here and added in the comparison. Indexes from 8 repeat the colours
  // of 0 to 7 with 1 for 0 in front: 1 gives [0;31m and 9 gives [1;31m.
  const char *const want[16] = {"[0;30m", "[0;31m", "[0;32m", "[0;33m", "[0;34m", "[0;35m",
                                "[0;36m", "[0;37m", "[1;30m", "[1;31m", "[1;32m", "[1;33m",
                                "[1;34m", "[1;35m", "[1;36m", "[1;37m"};
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(terminaloutput([i] { setcolor(i); }), std::string("\x1b") + want[i]) << i;
}

TEST(setcolor, other_indexes_write_nothing) {
  for (int i : {16, 255, -1, 1000}) EXPECT_EQ(terminaloutput([i] { setcolor(i); }), "") << i;
}

struct colourcase : testsupport::inprocess {};

TEST_F(colourcase, a_pipe_or_file_gets_no_escape_sequence) {
  EXPECT_EQ(output_of([] {
              setcolor(15);
              ansiout("[2J");
            }),
            "");
  EXPECT_EQ(terminaloutput([] { ansiout("[2J"); }), "\x1b[2J");
}
