// Date, time and a millisecond counter.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct datetime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

datetime now_local();
// The local date and time in ISO 8601 with the offset from UTC, for
// example "2026-12-23T15:04:05+01:00".
std::string iso_local_time();
// Seconds since 1970 (UTC), for times that are stored.
int64_t unix_time();
// Such a time as the local date and time, "2026-12-23 15:04".
std::string local_time_of(int64_t t);
uint32_t millis(); // since some fixed point; wraps
uint64_t clock_seed();

} // namespace platform
