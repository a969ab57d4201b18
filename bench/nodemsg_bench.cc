// Sending stays as cheap for the ten-thousandth message as for the first:
// a send appends one record and never rewrites what is already there.
#include "bbbs/nodemsg.h"
#include "config/settings.h"
#include "support/board.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>

namespace {

void send_10000_to_one_node(benchmark::State &state) {
  testsupport::tempboard b;
  settings.tmpdir = b.path("tmp");
  settings.node = 9;
  using clock = std::chrono::steady_clock;
  double first = 0, last = 0;
  for (auto _ : state) {
    std::filesystem::remove(b.path("tmp/bbbsmsg.5"));
    clock::time_point t0 = clock::now(), t1 = t0;
    for (int i = 0; i < 10000; ++i) {
      if (i == 1000) first += std::chrono::duration<double>(clock::now() - t0).count();
      if (i == 9000) t1 = clock::now();
      sendnodemsg(5, "message number " + std::to_string(i));
    }
    last += std::chrono::duration<double>(clock::now() - t1).count();
  }
  state.counters["first1000_ms"] = benchmark::Counter(first * 1000 / state.iterations());
  state.counters["last1000_ms"] = benchmark::Counter(last * 1000 / state.iterations());
  state.counters["last_over_first"] = benchmark::Counter(first > 0 ? last / first : 0);
}
BENCHMARK(send_10000_to_one_node)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
