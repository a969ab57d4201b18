// Measures the re-scan by hand (not part of the test run), side by side
// with what a sysop would use instead, A B A B, the median of the pair
// ratios:
// - a re-scan of 10,000 files of 100 KiB with clamd (kelvra 0 - rescan,
//   the whole program with its walk of the index, every file not yet clean
//   with these signatures) against clamdscan --multiscan --fdpass over the
//   same directory; target at most 1.2;
// - the daily hold check's re-scan with unchanged signatures over 100,000
//   indexed files (in this process, as the daemon runs it) against
//   clamdscan --version, the least a look at the signatures costs; target
//   under a second.
//   rescan_run [pairs [files]]
#include "base/runstate.h"
#include "benchutil.h"
#include "config/settings.h"
#include "records/fileindex.h"
#include "support/board.h"
#include "support/clamd.h"
#include "support/pipelineboard.h"
#include "upload/rescan.h"
#include "upload/virusscan.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using clk = std::chrono::steady_clock;
double since(clk::time_point t) { return std::chrono::duration<double>(clk::now() - t).count(); }

void writefile(const std::string &path, const std::string &data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
  ::close(fd);
}

// n files of size bytes each, every one different.
void writefiles(const std::string &dir, int n, size_t size) {
  std::mt19937_64 rng(7);
  std::string data(size, '\0');
  for (int i = 0; i < n; ++i) {
    for (size_t k = 0; k + 8 <= size; k += 8) {
      uint64_t x = rng();
      std::memcpy(&data[k], &x, 8);
    }
    writefile(dir + "/F" + std::to_string(i) + ".BIN", data);
  }
}

void sql(const std::string &dbpath, const std::string &text) {
  sqlite3 *db = nullptr;
  sqlite3_open(dbpath.c_str(), &db);
  sqlite3_busy_timeout(db, 60000);
  char *err = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) std::fprintf(stderr, "sqlite: %s\n", err);
  sqlite3_close(db);
}

const std::string later = "Kelvra-Bench:0:*:4b454c5652412d42454e43482d4d41524b4552\n";

void fullrescan(int pairs, int nfiles) {
  testsupport::pipelineboard p;
  p.b.mkdir("files/games");
  p.b.mkdir("db");
  p.b.write("db/eicar.hdb", testsupport::eicar_hdb);
  p.b.write("db/later.ndb", later);
  p.b.write("bbs/filedirg.000", "GAMES " + p.b.path("files/games") + " @rw\r\n");
  std::printf("writing %d files of 100 KiB..\n", nfiles);
  writefiles(p.b.path("files/games"), nfiles, 100 * 1024);
  p.b.mkdir("clamd");
  testsupport::clamdserver clamd(p.b.path("clamd"), p.b.path("db"));
  if (!clamd.ready()) {
    std::fprintf(stderr, "clamd did not start:\n%s\n", clamd.log().c_str());
    std::exit(1);
  }
  p.set("rescandays", "30");
  p.set("vprg", "/usr/bin/clamdscan");
  p.set("vcmdline", "--config-file=" + clamd.conf() + " --fdpass --no-summary -i \"%f\"");
  std::string sconf = "sconf=" + p.writeconfig();
  auto first = testsupport::run_kelvra({"0", "-", "rescan", sconf}, p.b.root(), "", 3600);
  std::printf("first re-scan (builds the index): status %d\n%s", first.status, first.out.c_str());
  std::string db = p.b.path("bbs/kelvra-dupes.db");
  auto s = benchutil::alternate(
      pairs, {"this"},
      [&] {
        // Nothing known clean: every file is looked at again.
        sql(db, "UPDATE files SET cleansig=NULL; DELETE FROM meta WHERE key='rescansig';");
        sync();
      },
      [&](size_t) { return benchutil::wallrun({KELVRA_BIN, "0", "-", "rescan", sconf}, p.b.root()).seconds; },
      [&] {
        return benchutil::wallrun({"clamdscan", "--config-file=" + clamd.conf(), "--multiscan", "--fdpass",
                                   p.b.path("files/games")},
                                  p.b.root())
            .seconds;
      });
  benchutil::report("re-scan of " + std::to_string(nfiles) + " x 100 KiB", s);
}

void daily(int pairs, int nfiles) {
  testsupport::tempboard b;
  b.mkdir("files");
  b.mkdir("tmp");
  b.mkdir("up");
  b.mkdir("virus");
  b.mkdir("db");
  b.write("db/eicar.hdb", testsupport::eicar_hdb);
  b.write("bbs/filedirg.000", "FILES " + b.path("files") + " @rw\r\n");
  std::printf("writing %d small files..\n", nfiles);
  writefiles(b.path("files"), nfiles, 16);
  b.mkdir("clamd");
  testsupport::clamdserver clamd(b.path("clamd"), b.path("db"));
  if (!clamd.ready()) std::exit(1);
  settings.tmpdir = b.path("tmp");
  settings.bbsdir = b.path("bbs");
  settings.s_updir = b.path("up");
  settings.found_dir = b.path("virus");
  settings.dupedb = b.path("bbs/kelvra-dupes.db");
  settings.rescandays = 30;
  settings.vprg = "clamdscan";
  settings.vcmdline = "--config-file=" + clamd.conf() + " --fdpass --no-summary -i \"%f\"";
  walkfigures fig;
  updateindex(fig);
  // As a re-scan that ran to its end leaves it.
  std::string why, sig = signatureversion(why);
  std::vector<indexedfile> files;
  rescanfiles(0, sig, files);
  markclean(files, sig);
  setlastrescan(sig);
  std::printf("%zu files indexed, clean with %s\n", files.size(), sig.c_str());
  std::vector<double> a, bb, r, walk;
  for (int i = 0; i < pairs; ++i) {
    auto t = clk::now();
    updateindex(fig);
    walk.push_back(since(t));
    t = clk::now();
    rescanfigures rf;
    rescanboard(rescanwhen::signatureschanged, rf);
    a.push_back(since(t));
    bb.push_back(benchutil::wallrun({"clamdscan", "--config-file=" + clamd.conf(), "--version"}, b.root()).seconds);
    r.push_back(a.back() / bb.back());
  }
  std::printf("daily re-scan, unchanged signatures, %d indexed files: Kelvra %.1f ms, clamdscan --version %.1f ms, "
              "median pair ratio %.2f (%d pairs); target under 1000 ms\n",
              nfiles, 1000 * benchutil::median(a), 1000 * benchutil::median(bb), benchutil::median(r), pairs);
  std::printf("  the daily walk of the index before it (the duplicate check's): %.1f ms\n", 1000 * benchutil::median(walk));
}
} // namespace

int main(int argc, char **argv) {
  int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  int nfiles = argc > 2 ? std::max(100, std::atoi(argv[2])) : 10000;
  fullrescan(pairs, nfiles);
  daily(pairs, nfiles * 10);
  return 0;
}
