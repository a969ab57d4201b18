#include "platform/console.h"
#include "platform/failure.h"
#include "platform/terminal.h"
#include "support/pty.h"

#include <gtest/gtest.h>

using testsupport::ptychild;

namespace {
void shown() { platform::out("last words\n"); }
} // namespace

// The end puts the terminal back for good: raw mode asked for afterwards,
// as by a thread that had not heard of the end yet, changes nothing.
TEST(terminal, after_the_end_raw_mode_is_never_entered_again) {
  ptychild c([] {
    platform::rawmode first;
    platform::out("raw\n");
    platform::input_ready(-1); // until the test types
    platform::end_terminal();
    platform::rawmode second;
    platform::out("ended\n");
    platform::input_ready(-1);
  });
  ASSERT_TRUE(c.waitfor("raw"));
  EXPECT_TRUE(testsupport::israw(c.mode()));
  c.type("x");
  ASSERT_TRUE(c.waitfor("ended"));
  EXPECT_TRUE(testsupport::samemode(c.mode(), c.initialmode()));
  c.type("y");
  EXPECT_EQ(c.wait(), 0);
}

TEST(terminal, the_last_output_comes_once_before_the_terminal_is_put_back) {
  ptychild c([] {
    platform::rawmode raw;
    platform::set_last_output(shown);
    platform::run_restore_hook();
    platform::run_restore_hook();
    platform::out("done\n");
  });
  EXPECT_EQ(c.wait(), 0);
  EXPECT_EQ(c.output(), "last words\r\ndone\r\n");
  EXPECT_TRUE(testsupport::samemode(c.mode(), c.initialmode()));
}
