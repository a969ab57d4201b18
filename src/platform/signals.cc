#include "platform/signals.h"
#include "platform/failure.h"

#include <csignal>

namespace platform {

const int sig_term = SIGTERM, sig_int = SIGINT, sig_hup = SIGHUP, sig_quit = SIGQUIT;

namespace {
// The handler only passes the number on through a pipe: nothing else is
// safe inside a signal handler.
void on_stop_signal(int sig) { pass_stop_signal(sig); }
} // namespace

void catch_stop_signals(std::initializer_list<int> signals, std::function<void(int)> handler) {
  if (!take_stop_signals(std::move(handler))) return;
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : signals) sigaction(sig, &sa, nullptr);
}

void write_in_background() { signal(SIGTTOU, SIG_IGN); }

} // namespace platform
