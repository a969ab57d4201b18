// getdesc and appenddesc on description files of 1,000 and 10,000 lines:
// ten times the lines must cost at most twelve times the time.
#include "records/descfile.h"
#include "support/board.h"

#include <benchmark/benchmark.h>

namespace {

void writefile(const testsupport::tempboard &b, int lines) {
  std::string content;
  for (int i = 0; i < lines; ++i)
    content += "f" + std::to_string(i) + ".zip Text " + std::to_string(i) + "\r\n";
  b.write("up/descript.ion", content);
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

void bm_appenddesc(benchmark::State &state) {
  testsupport::tempboard b;
  int lines = static_cast<int>(state.range(0));
  writefile(b, lines);
  // Replaces a line in the middle and adds it last: the size stays.
  descrec rec{"f" + std::to_string(lines / 2) + ".zip", "A new description"};
  std::string path = b.path("up/x");
  for (auto _ : state) appenddesc(path, rec);
  state.SetItemsProcessed(state.iterations() * lines);
}

} // namespace

BENCHMARK(bm_getdesc)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_appenddesc)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
