// What the measurements share: the median of a series, the 1 MiB of text
// the upload checks pack into their ZIP, and a timed run of a program.
#pragma once
#include "support/board.h"
#include "support/pipelineboard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Runs argv (argv[0] looked up in PATH) in the directory cwd with standard
// input and output on /dev/null, and waits for it: its wall time and peak
// resident memory.
inline testsupport::runfigures wallrun(const std::vector<std::string> &argv, const std::string &cwd) {
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) { // only calls that are safe after fork in a threaded process
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid > 0) wait4(pid, &status, 0, &ru);
  testsupport::runfigures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.maxrss_kb = ru.ru_maxrss;
  return f;
}

// A ClamAV database of n random MD5 signatures, and the EICAR one.
inline void bigdatabase(const std::string &path, int n) {
  std::ofstream f(path, std::ios::binary);
  std::mt19937_64 rng(42);
  char line[96];
  for (int i = 0; i < n; ++i) {
    unsigned long long a = rng(), b = rng();
    std::snprintf(line, sizeof line, "%016llx%016llx:%d:Bench.Sig.%d\n", a, b, 1000 + i % 50000, i);
    f << line;
  }
  f << testsupport::eicar_hdb;
}

} // namespace benchutil
