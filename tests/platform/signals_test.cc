#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

// A stop signal reaches the handler on a thread of its own, which may end
// the process in its own way; the process does not die of the signal.
TEST(signals, a_stop_signal_calls_the_handler_instead_of_ending_the_process) {
  for (int sig : {platform::sig_term, platform::sig_int, platform::sig_hup, platform::sig_quit}) {
    EXPECT_EXIT(
        {
          platform::catch_stop_signals({platform::sig_term, platform::sig_int, platform::sig_hup, platform::sig_quit},
                                       [](int got) { _exit(40 + got); });
          ::kill(::getpid(), sig);
          for (;;) pause();
        },
        ::testing::ExitedWithCode(40 + sig), "");
  }
}

TEST(signals, a_signal_not_named_keeps_its_default) {
  EXPECT_EXIT(
      {
        platform::catch_stop_signals({platform::sig_term}, [](int) { _exit(40); });
        ::kill(::getpid(), SIGHUP);
        for (;;) pause();
      },
      ::testing::KilledBySignal(SIGHUP), "");
}
