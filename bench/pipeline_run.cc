// Measures whole upload checks by hand (not part of the test run):
//   pipeline_run [pairs]    a 1 MiB ZIP through test, unpack, scan, add file
//                           and comment with the real tools, against a shell
//                           script that runs the same commands bare (its one
//                           clamscan run scanning the unpacked files and the
//                           upload, as Kelvra does), alternated A B A B, with
//                           dossleep 50 and 500: the median of the pair
//                           ratios of wall time
//   pipeline_run text       a plain text upload with dossleep 500 against
//                           the same clamscan run bare on the file
//   pipeline_run bigdb      the ZIP check with clamscan loading 1,000,000
//                           signatures, as a board's full database makes it
//   pipeline_run big        a 1 GiB upload of unknown format: Kelvra's peak
//                           resident memory
// With KELVRA_BEFORE naming another kelvra binary (an earlier build), each
// round runs it too, and the ratios of both to the script and to each
// other are shown side by side.
#include "benchutil.h"
#include "support/pipelineboard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
const char *before() {
  const char *b = std::getenv("KELVRA_BEFORE");
  return b && *b ? b : nullptr;
}

testsupport::runfigures kelvra(testsupport::pipelineboard &p, const std::string &name, const char *bin = KELVRA_BIN) {
  return benchutil::wallrun({bin, "5", name, "sconf=" + p.writeconfig()}, p.b.root());
}

// The database the checks scan with: the one-line test database, or with
// bigdb the large one.
std::string database(testsupport::pipelineboard &p) {
  return p.b.exists("bigdb/big.hdb") ? p.b.path("bigdb/big.hdb") : p.b.path("eicar.hdb");
}

std::string clamscan(testsupport::pipelineboard &p, const std::string &paths) {
  return "clamscan --no-summary -i -r --max-dir-recursion=1000 --follow-dir-symlinks=0 "
         "--follow-file-symlinks=0 --alert-exceeds-max=yes --max-files=100000 --max-filesize=512M "
         "--max-scansize=1024M -d " + database(p) + " " + paths + "\n";
}

// What a sysop would run instead: the commands of the example
// configuration, one after the other, from a shell script.
std::string sysopscript(testsupport::pipelineboard &p, bool retest) {
  std::string r = p.b.root(), arc = r + "/upload/one.zip";
  return "#!/bin/sh\n"
         "cd " + r + "/upload && unzip -tq " + arc + " > /dev/null || exit 1\n"
         "rm -rf " + r + "/work/5 && mkdir -p " + r + "/work/5 && cd " + r + "/work/5 && unzip -o -q " + arc + "\n" +
         clamscan(p, r + "/work/5 " + arc) +
         "rm -rf " + r + "/work/5\n"
         "cd " + r + "/upload && zip -q -j " + arc + " " + r + "/kelvra/BBS-INFO.TXT > /dev/null\n"
         "zip -q -z " + arc + " < " + r + "/work/comm-5 > /dev/null\n" +
         (retest ? "unzip -tq " + arc + " > /dev/null\n" : "");
}

// Rounds of the check under test (after), the bare script and, when given,
// the earlier build (before), each on a fresh upload: medians and median
// pair ratios.
void rounds(int n, const std::function<void()> &fresh, const std::function<double(const char *)> &check,
            const std::function<double()> &bare, const std::string &label, const std::string &verdict) {
  std::vector<double> a, b, c, ab, cb, ac;
  for (int i = 0; i < n; ++i) {
    fresh();
    double ta = check(KELVRA_BIN);
    fresh();
    double tb = bare();
    a.push_back(ta);
    b.push_back(tb);
    ab.push_back(ta / tb);
    if (before()) {
      fresh();
      double tc = check(before());
      c.push_back(tc);
      cb.push_back(tc / tb);
      ac.push_back(ta / tc);
    }
  }
  using benchutil::median;
  std::printf("%s: Kelvra %.1f ms, bare %.1f ms; Kelvra/bare %.3f", label.c_str(), 1000 * median(a), 1000 * median(b),
              median(ab));
  if (before())
    std::printf("; before %.1f ms, before/bare %.3f; after/before %.3f", 1000 * median(c), median(cb), median(ac));
  std::printf(" (medians of %d; %s)\n", n, verdict.c_str());
}

// retest: the script also tests the archive again once the file and the
// comment were added, as Kelvra does before the changed archive takes the
// upload's place.
void compare(int pairs, int dossleep, bool retest, bool bigdb = false) {
  testsupport::pipelineboard p;
  p.set("dossleep", std::to_string(dossleep));
  if (bigdb) {
    p.b.mkdir("bigdb");
    benchutil::bigdatabase(p.b.path("bigdb/big.hdb"), 1000000);
    p.set("vcmdline", "--no-summary -i -r --max-dir-recursion=1000 --follow-dir-symlinks=0 --follow-file-symlinks=0 "
                      "--alert-exceeds-max=yes --max-files=100000 --max-filesize=512M --max-scansize=1024M -d " +
                          database(p) + " \"%f\"");
  }
  std::string data = benchutil::text1m();
  p.b.write("script.sh", sysopscript(p, retest));
  p.make_zip("upload/one.zip", {{"data.txt", data}});
  kelvra(p, "one.zip"); // writes the comment file the script uses, warms the caches
  auto fresh = [&] { p.make_zip("upload/one.zip", {{"data.txt", data}}); };
  auto check = [&](const char *bin) { return kelvra(p, "one.zip", bin).seconds; };
  auto bare = [&] { return benchutil::wallrun({"/bin/sh", p.b.path("script.sh")}, p.b.root()).seconds; };
  char label[80];
  std::snprintf(label, sizeof label, "ZIP%s, dossleep %3d, script %s", bigdb ? " (1,000,000 signatures)" : "",
                dossleep, retest ? "testing again" : "testing once ");
  rounds(pairs, fresh, check, bare, label, p.sout()[1]);
}

void text(int pairs) {
  testsupport::pipelineboard p;
  p.set("dossleep", "500");
  p.b.write("scan.sh", "#!/bin/sh\n" + clamscan(p, p.b.path("upload/readme.txt")));
  auto fresh = [&] { p.b.write("upload/readme.txt", "Just text.\r\n"); };
  auto check = [&](const char *bin) { return kelvra(p, "readme.txt", bin).seconds; };
  fresh();
  check(KELVRA_BIN); // warms the caches
  auto bare = [&] { return benchutil::wallrun({"/bin/sh", p.b.path("scan.sh")}, p.b.root()).seconds; };
  rounds(pairs, fresh, check, bare, "text, dossleep 500", p.sout()[1]);
}
} // namespace

int main(int argc, char **argv) {
  std::string what = argc > 1 ? argv[1] : "";
  testsupport::pipelineboard p;
  if (what == "big") {
    std::string path = p.b.path("upload/huge.bin");
    FILE *f = fopen(path.c_str(), "wb");
    fputs("\xff\xfe unknown", f);
    fclose(f);
    if (truncate(path.c_str(), 1024L * 1024 * 1024) != 0) return 1;
    testsupport::runfigures m = kelvra(p, "huge.bin");
    std::printf("1 GiB unknown upload: %.2f s wall, peak resident memory %ld KiB (%s)\n", m.seconds,
                m.maxrss_kb, p.sout()[1].c_str());
    return 0;
  }
  if (what == "bigdb") {
    compare(11, 500, true, true);
    return 0;
  }
  if (what == "text") {
    text(11);
    return 0;
  }
  int pairs = what.empty() ? 11 : std::max(11, std::atoi(what.c_str()));
  for (bool retest : {false, true}) {
    compare(pairs, 50, retest);
    compare(pairs, 500, retest);
  }
  return 0;
}
