// getdesc and appenddesc on description files of 10,000, 100,000 and
// 1,000,000 lines: ten times the lines must cost at most eleven times the
// time, and the memory a call takes must not grow with the file. After
// the timings, each call is made once more in a fresh process of its own
// ("descfile_bench peak OP LINES"), which prints the peak resident memory
// it added to what the process held before (the file is written line by
// line, so it is never in memory itself). Every call on the larger files
// prints the size warning: descfile_bench | grep -v WARNING.
#include "base/replacefile.h"
#include "records/descfile.h"
#include "support/board.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

void writefile(const testsupport::tempboard &b, int lines) {
  b.mkdir("up");
  FILE *f = std::fopen(b.path("up/descript.ion").c_str(), "wb");
  for (int i = 0; i < lines; ++i) std::fprintf(f, "f%d.zip Text %d\r\n", i, i);
  std::fclose(f);
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
long statuskib(const std::string &field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, field.size(), field) == 0) return std::stol(line.substr(field.size()));
  return -1;
}

// The peak resident memory starts again from the present one.
long resetpeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return statuskib("VmRSS:");
}

const int sizes[] = {10000, 100000, 1000000};

// One call on a file of the lines in this fresh process: the resident
// memory it added at its peak, in KiB, on standard error.
int peakof(const std::string &op, int lines) {
  testsupport::tempboard b;
  writefile(b, lines);
  long base = resetpeak();
  if (op == "getdesc") getdesc(b.path("up/F" + std::to_string(lines - 1) + ".ZIP"));
  else appenddesc(b.path("up/x"), {"f" + std::to_string(lines / 2) + ".zip", "A new description"});
  std::fprintf(stderr, "%ld\n", statuskib("VmHWM:") - base);
  return 0;
}

void peaks(const char *self) {
  for (const char *op : {"getdesc", "appenddesc"})
    for (int lines : sizes) {
      std::string cmd = std::string("'") + self + "' peak " + op + " " + std::to_string(lines) + " 2>&1 >/dev/null";
      long kib = -1;
      if (FILE *p = popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%ld", &kib) != 1) kib = -1;
        pclose(p);
      }
      std::printf("peak memory of one %-10s on %7d lines: %6ld KiB over the process before it\n", op, lines, kib);
    }
}

void bm_getdesc(benchmark::State &state) {
  testsupport::tempboard b;
  int lines = static_cast<int>(state.range(0));
  writefile(b, lines);
  // The last line: the lookup walks all of them.
  std::string path = b.path("up/F" + std::to_string(lines - 1) + ".ZIP");
  for (auto _ : state) benchmark::DoNotOptimize(getdesc(path));
  state.SetItemsProcessed(state.iterations() * lines);
}

// The same as a run meets the file: in the page cache, but not in the
// processor's caches, which the archivers and the scanner have filled
// with their own data since. Without this the smaller file stays in
// them from call to call and the larger ones do not.
void bm_getdesc_coldcache(benchmark::State &state) {
  testsupport::tempboard b;
  int lines = static_cast<int>(state.range(0));
  writefile(b, lines);
  std::string path = b.path("up/F" + std::to_string(lines - 1) + ".ZIP");
  std::vector<char> other(64 << 20); // larger than the last-level cache
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<char>(other[i] + 1);
    benchmark::ClobberMemory();
    state.ResumeTiming();
    benchmark::DoNotOptimize(getdesc(path));
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

void bm_appenddesc(benchmark::State &state) {
  testsupport::tempboard b;
  int lines = static_cast<int>(state.range(0));
  writefile(b, lines);
  // Replaces a line in the middle and adds it last: the size stays.
  descrec rec{"f" + std::to_string(lines / 2) + ".zip", "A new description"};
  std::string path = b.path("up/x");
  // With its flush to the device, where the file system needs one.
  for (auto _ : state) appenddesc(path, rec);
  state.SetItemsProcessed(state.iterations() * lines);
}

} // namespace

BENCHMARK(bm_getdesc)->Arg(sizes[0])->Arg(sizes[1])->Arg(sizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(bm_getdesc_coldcache)->Arg(sizes[0])->Arg(sizes[1])->Arg(sizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(bm_appenddesc)->Arg(sizes[0])->Arg(sizes[1])->Arg(sizes[2])->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "peak") return peakof(argv[2], std::atoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  peaks(argv[0]);
  return 0;
}
