/*
 * Works straight on descriptors 0, 1 and 2 with no buffer of its own, repeating reads and writes
 * that a signal interrupted.
 */
#include "platform/console.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
void write_fd(int fd, const std::string &s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = ::write(fd, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return; // nowhere to write to: the run goes on
    done += static_cast<size_t>(w);
  }
}
} // namespace

void out(const std::string &s) { write_fd(1, s); }
void outln(const std::string &s) { write_fd(1, s + "\n"); }
void errln(const std::string &s) { write_fd(2, s + "\n"); }

bool stderr_is_stdout() {
  struct stat a, b;
  if (::fstat(1, &a) != 0 || ::fstat(2, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool read_stdin_line(std::string &line) {
  line.clear();
  char c;
  for (;;) {
    // One byte a call, so nothing after the line end is taken from whoever reads descriptor 0
    // next.
    ssize_t r = ::read(0, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    // A last line without a line end still counts: "ab" gives true, the next call false.
    if (r <= 0) return !line.empty();
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
}

} // namespace platform
