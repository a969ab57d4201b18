#include "platform/terminal.h"
#include "platform/failure.h"
#include "platform/threads.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <mutex>
#include <locale.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {
// Written before the flag is set, read only by whoever clears it: the
// restore needs nothing but these two, so a signal handler can do it.
struct termios saved;
std::atomic<bool> raw_active{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> ended{false};
std::atomic<void (*)()> last_output{nullptr};
// Raw mode is switched on by the thread that reads keys, while the end may
// come on another one: the two never overlap, so the end cannot be
// followed by a raw mode that nobody puts back.
std::mutex mode_lock;

void at_end() {
  if (void (*proc)() = last_output.exchange(nullptr)) proc();
  end_terminal();
}

const int stop_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void on_stop_signal(int sig) {
  int e = errno;
  restore_terminal();
  errno = e;
  // The handler is reset on entry: the signal now does what it always did.
  raise(sig);
}

void restore_on_stop_signals() {
  for (int sig : stop_signals) {
    struct sigaction old{};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    bool ours = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == on_stop_signal;
    bool dfl = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
    if (ours || !dfl) continue;
    struct sigaction sa{};
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

int set_mode(const struct termios &t) {
  int r;
  do r = tcsetattr(0, TCSANOW, &t);
  while (r != 0 && errno == EINTR);
  return r;
}
} // namespace

bool stdin_is_terminal() { return isatty(0) == 1; }
bool stdout_is_terminal() { return isatty(1) == 1; }

bool stdin_in_foreground() {
  if (!stdin_is_terminal()) return false;
  pid_t fg = tcgetpgrp(0);
  if (fg >= 0) return fg == getpgrp();
  // A terminal that is not the controlling one (under setsid, or from a
  // launcher that gives none): with no controlling terminal there is no
  // job control, so nothing else is in its foreground.
  if (errno != ENOTTY) return false;
  int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    ::close(tty);
    return false;
  }
  return true;
}

std::string locale_codeset() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
  std::string set = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return set;
}

rawmode::rawmode() {
  std::lock_guard<std::mutex> g(mode_lock);
  struct termios now;
  if (ended.load() || !stdin_in_foreground() || tcgetattr(0, &now) != 0) return;
  if (!raw_active.load()) saved = now;
  struct termios raw = now;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  restore_on_stop_signals();
  set_restore_hook(at_end);
  // Set before the switch: a signal in between restores a mode that is
  // still the old one, which is harmless.
  raw_active.store(true);
  if (set_mode(raw) != 0) raw_active.store(false);
}

rawmode::~rawmode() { restore_terminal(); }

void restore_terminal() {
  if (raw_active.exchange(false)) set_mode(saved);
}

void end_terminal() {
  std::unique_lock<std::mutex> g(mode_lock, std::defer_lock);
  // A thread that failed in the middle of a switch still holds the lock:
  // put the mode back all the same.
  for (int i = 0; i < 100 && !g.try_lock(); ++i) sleep_ms(10);
  ended.store(true);
  restore_terminal();
}

void set_last_output(void (*proc)()) {
  last_output.store(proc);
  set_restore_hook(at_end);
}

bool input_ready(int timeout_ms) {
  struct pollfd p{0, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
  return r > 0;
}

size_t read_input(char *buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(0, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      input_ready(-1);
      continue;
    }
    return 0;
  }
}

} // namespace platform
