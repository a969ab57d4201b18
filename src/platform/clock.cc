#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace platform {

datetime now_local() {
  time_t t = time(nullptr);
  struct tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string iso_local_time() {
  time_t t = time(nullptr);
  struct tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  int off = static_cast<int>(tm.tm_gmtoff / 60); // minutes east of UTC
  // The sign is printed apart from the digits, so -210 minutes gives "-03:30".
  int a = off < 0 ? -off : off;
  char zone[16];
  snprintf(zone, sizeof zone, "%c%02d:%02d", off < 0 ? '-' : '+', (a / 60) % 100, a % 60);
  return std::string(buf) + zone;
}

int64_t unix_time() { return static_cast<int64_t>(time(nullptr)); }

std::string local_time_of(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm{};
  localtime_r(&tt, &tm);
  char buf[40];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

uint32_t millis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned subtraction
  // still gives shorter spans right.
  return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

uint64_t clock_seed() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

} // namespace platform
