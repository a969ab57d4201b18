// Date, time and a millisecond counter.
#pragma once
#include <cstdint>

namespace platform {

struct datetime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

datetime now_local();
uint32_t millis(); // since some fixed point; wraps
uint64_t clock_seed();

} // namespace platform
