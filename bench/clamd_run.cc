// Measures by hand (not part of the test run) what a board waits for on
// every upload with a large signature database: a 1 MiB ZIP checked with
// the real tools, the scanner being
//   A  clamscan, loading 1,000,000 hash signatures at every upload,
//   B  clamdscan, asking a clamd that keeps the same signatures loaded,
//   C  clamscan with the one-line EICAR test database,
// run side by side, A B C A B C ...: the medians and the medians of the
// ratios B/A and B/C.
//   clamd_run [rounds]
#include "benchutil.h"
#include "support/board.h"
#include "support/clamd.h"
#include "support/pipelineboard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {
double check(testsupport::pipelineboard &p, const std::string &data) {
  p.make_zip("upload/one.zip", {{"data.txt", data}});
  auto start = std::chrono::steady_clock::now();
  auto r = p.upload("one.zip");
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (p.sout()[1] != "Foo Bar") std::fprintf(stderr, "unexpected verdict %s:\n%s\n", p.sout()[1].c_str(), r.out.c_str());
  return t;
}
} // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 11;
  testsupport::pipelineboard p;
  p.b.mkdir("bigdb");
  std::printf("writing 1,000,000 signatures..\n");
  benchutil::bigdatabase(p.b.path("bigdb/big.hdb"), 1000000);
  p.b.mkdir("clamd");
  auto loadstart = std::chrono::steady_clock::now();
  testsupport::clamdserver clamd(p.b.path("clamd"), p.b.path("bigdb"), 600);
  if (!clamd.ready()) {
    std::fprintf(stderr, "clamd did not start:\n%s\n", clamd.log().c_str());
    return 1;
  }
  std::printf("clamd answers after %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - loadstart).count());
  struct scanner {
    const char *name, *vprg;
    std::string vcmdline;
  } scanners[] = {
      {"clamscan, 1,000,000 signatures", "/usr/bin/clamscan",
       "-i -r --max-dir-recursion=1000 -d " + p.b.path("bigdb/big.hdb") + " \"%f\""},
      {"clamdscan, 1,000,000 signatures", "/usr/bin/clamdscan",
       "--config-file=" + clamd.conf() + " --fdpass --no-summary -i \"%f\""},
      {"clamscan, EICAR test database", "/usr/bin/clamscan",
       "-i -r --max-dir-recursion=1000 -d " + p.b.path("eicar.hdb") + " \"%f\""},
  };
  std::string data = benchutil::text1m();
  std::vector<double> t[3], ba, bc;
  for (int r = 0; r < rounds; ++r) {
    for (int s = 0; s < 3; ++s) {
      p.set("vprg", scanners[s].vprg);
      p.set("vcmdline", scanners[s].vcmdline);
      t[s].push_back(check(p, data));
    }
    ba.push_back(t[1].back() / t[0].back());
    bc.push_back(t[1].back() / t[2].back());
  }
  for (int s = 0; s < 3; ++s) std::printf("%-34s %8.1f ms (median of %d)\n", scanners[s].name, 1000 * benchutil::median(t[s]), rounds);
  std::printf("clamdscan / clamscan, same database:     %.3f (median of the ratios; target at most 0.15)\n", benchutil::median(ba));
  std::printf("clamdscan / clamscan with the test base: %.3f (target at most 1.1)\n", benchutil::median(bc));
  return 0;
}
