#include "platform/console.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

namespace {
void write_fd1(const std::string &s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = ::write(1, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return; // nowhere to write to: the run goes on
    done += static_cast<size_t>(w);
  }
}
} // namespace

void out(const std::string &s) { write_fd1(s); }
void outln(const std::string &s) { write_fd1(s + "\n"); }

bool read_stdin_line(std::string &line) {
  line.clear();
  char c;
  for (;;) {
    ssize_t r = ::read(0, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return !line.empty();
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
}

} // namespace platform
