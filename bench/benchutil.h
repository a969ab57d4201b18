// What the measurements share: the median of a series, the 1 MiB of text
// the upload checks pack into their ZIP, timed runs of programs (one, or
// many started at the same moment), and the A B A B series that sets
// Kelvra beside the bare tools.
#pragma once
#include "support/board.h"
#include "support/pipelineboard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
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

// The rows beside the bare tools measure Kelvra with dupecheck=no and
// without the index: the example's rescandays=30 keeps the index even so,
// and hashes and files every upload in it, which the bare tools do not do.
// SHIPPED=1 in the environment keeps the example's settings as shipped.
inline bool shipped() { return getenv("SHIPPED") != nullptr; }
inline void withoutindex(testsupport::pipelineboard &p) {
  if (!shipped()) p.set("rescandays", "0");
}
inline const char *settingsnote() {
  return shipped() ? "the example's settings as shipped (rescandays=30)" : "rescandays=0";
}

// Starts argv (argv[0] looked up in PATH) in the directory cwd with
// standard input and output on /dev/null: its process id.
inline pid_t startrun(const std::vector<std::string> &argv, const std::string &cwd) {
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) { // only calls that are safe after fork in a threaded process
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Runs argv and waits for it: its wall time and peak resident memory.
inline testsupport::runfigures wallrun(const std::vector<std::string> &argv, const std::string &cwd) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = startrun(argv, cwd);
  int status = 0;
  rusage ru{};
  if (pid > 0) wait4(pid, &status, 0, &ru);
  testsupport::runfigures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.maxrss_kb = ru.ru_maxrss;
  return f;
}

// The processor time (user and system) of the runs the last wallruns
// waited for, with everything they started and waited for.
inline double &lastcpu() {
  static double seconds = 0;
  return seconds;
}

inline double cputime_of_children() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Starts every run at once and waits for all: the wall time until the
// last one ended.
inline double wallruns(const std::vector<std::vector<std::string>> &argvs, const std::string &cwd) {
  double cpu = cputime_of_children();
  auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (auto &argv : argvs) pids.push_back(startrun(argv, cwd));
  for (pid_t pid : pids) {
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  lastcpu() = cputime_of_children() - cpu;
  return wall;
}

// The file system of path as df names it ("ext4", "tmpfs").
inline std::string fstype(const std::string &path) {
  std::string type;
  if (FILE *p = popen(("df --output=fstype '" + path + "' | tail -1").c_str(), "r")) {
    char buf[64];
    if (fgets(buf, sizeof buf, p)) type = buf;
    pclose(p);
  }
  while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
  return type;
}

// An empty directory at path, whatever stood there: the unpack directory
// a bare script is given.
inline void emptydir(const std::string &path) {
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
}

inline void copyfile(const std::string &from, const std::string &to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Kelvra beside the bare tools: pairs of runs, each of every Kelvra binary
// given (an older build beside the current one) followed by the bare
// script, A B A B. prepare sets the board up afresh before every run
// (outside the time), so that no run starts with the other's dirty pages:
// it syncs, then lays the upload down new, as the board just wrote it, and
// leaves the node's unpack directory empty.
struct sidebyside {
  std::vector<std::string> labels; // one per Kelvra binary
  std::vector<std::vector<double>> kelvra, bare, ratios; // per binary
  std::vector<std::vector<double>> kelvracpu, barecpu;      // per binary, by wallruns
};

inline sidebyside alternate(int pairs, const std::vector<std::string> &labels, const std::function<void()> &prepare,
                            const std::function<double(size_t)> &runkelvra, const std::function<double()> &runbare) {
  sidebyside s;
  s.labels = labels;
  s.kelvra.resize(labels.size());
  s.bare.resize(labels.size());
  s.ratios.resize(labels.size());
  s.kelvracpu.resize(labels.size());
  s.barecpu.resize(labels.size());
  for (int i = 0; i < pairs; ++i)
    for (size_t k = 0; k < labels.size(); ++k) {
      prepare();
      double a = runkelvra(k);
      s.kelvracpu[k].push_back(lastcpu());
      prepare();
      double b = runbare();
      s.barecpu[k].push_back(lastcpu());
      s.kelvra[k].push_back(a);
      s.bare[k].push_back(b);
      s.ratios[k].push_back(a / b);
    }
  return s;
}

inline void report(const std::string &what, const sidebyside &s) {
  for (size_t k = 0; k < s.labels.size(); ++k) {
    std::vector<double> more; // Kelvra's own cost, pair by pair
    for (size_t i = 0; i < s.kelvra[k].size(); ++i) more.push_back(s.kelvra[k][i] - s.bare[k][i]);
    std::printf("%-34s %-8s Kelvra %8.1f ms, bare %8.1f ms, median pair ratio %.3f, difference %+.1f ms (%zu pairs)\n",
                what.c_str(), s.labels[k].c_str(), 1000 * median(s.kelvra[k]), 1000 * median(s.bare[k]),
                median(s.ratios[k]), 1000 * median(more), s.ratios[k].size());
    if (getenv("PAIRS")) // every pair in its order: a drift shows
      for (size_t i = 0; i < s.kelvra[k].size(); ++i)
        std::printf("%-34s %-8s pair %2zu: Kelvra %8.1f ms, bare %8.1f ms\n", "", s.labels[k].c_str(), i + 1,
                    1000 * s.kelvra[k][i], 1000 * s.bare[k][i]);
    if (median(s.kelvracpu[k]) > 0)
      std::printf("%-34s %-8s processor time: Kelvra %8.1f ms, bare %8.1f ms\n", "", s.labels[k].c_str(),
                  1000 * median(s.kelvracpu[k]), 1000 * median(s.barecpu[k]));
  }
}

// The Kelvra binaries to measure: this build's, and any given on the
// command line from the index first on (each "label=path", or a path).
inline std::vector<std::pair<std::string, std::string>> kelvras(int argc, char **argv, int first) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    size_t eq = a.find('=');
    std::string label = eq == std::string::npos ? "other" : a.substr(0, eq);
    out.emplace_back(label, std::filesystem::absolute(a.substr(eq + 1)).string());
  }
  out.emplace_back("this", KELVRA_BIN);
  return out;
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
