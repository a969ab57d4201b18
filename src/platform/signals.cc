/*
 * Turns stop signals into ordinary calls: the handler writes the number as one byte to a pipe, and
 * a detached thread reads it and calls the function given.
 */
#include "platform/signals.h"
#include "platform/threads.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

const int sig_term = SIGTERM, sig_int = SIGINT, sig_hup = SIGHUP, sig_quit = SIGQUIT;

namespace {
// The handler only passes the number on through a pipe: nothing else is
// safe inside a signal handler.
int signal_pipe[2] = {-1, -1};

void on_stop_signal(int sig) {
  // The write may change errno, which the interrupted code may be about to read.
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  (void)!::write(signal_pipe[1], &b, 1);
  errno = saved;
}
} // namespace

void catch_stop_signals(std::initializer_list<int> signals, std::function<void(int)> handler) {
  // After a second call or a failed pipe the signals keep their present actions.
  if (signal_pipe[0] >= 0 || pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  start_thread([h = std::move(handler)] {
    for (;;) {
      unsigned char b;
      ssize_t r = ::read(signal_pipe[0], &b, 1);
      if (r == 1) h(b);
      else if (r < 0 && errno == EINTR) continue;
      else return;
    }
  }).detach();
  // Installed last, so the first signal caught already finds the pipe open.
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : signals) sigaction(sig, &sa, nullptr);
}

void write_in_background() { signal(SIGTTOU, SIG_IGN); }

} // namespace platform
