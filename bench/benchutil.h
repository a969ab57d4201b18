// What the measurements share: the median of a series, and the 1 MiB of
// text the upload checks pack into their ZIP.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

namespace benchutil {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  if (n == 0) return 0;
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The same letters every time, so that every run packs the same archive.
inline std::string text1m() {
  std::string data;
  unsigned x = 12345;
  for (int i = 0; i < 1024 * 1024; ++i) {
    x = x * 1103515245 + 12345;
    data += static_cast<char>('a' + (x >> 16) % 26);
  }
  return data;
}

} // namespace benchutil
