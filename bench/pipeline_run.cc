// Measures whole upload checks by hand (not part of the test run):
//   pipeline_run [pairs]    a 1 MiB ZIP through test, unpack, scan, add file
//                           and comment with the real tools, against a shell
//                           script that runs the same commands, alternated
//                           A B A B, with dossleep 50 and 500: the median
//                           of the pair ratios of wall time
//   pipeline_run text       a plain text upload with dossleep 500: wall time
//   pipeline_run big        a 1 GiB upload of unknown format: Kelvra's peak
//                           resident memory
#include "benchutil.h"
#include "support/pipelineboard.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
testsupport::runfigures kelvra(testsupport::pipelineboard &p, const std::string &name) {
  return benchutil::wallrun({KELVRA_BIN, "5", name, "sconf=" + p.writeconfig()}, p.b.root());
}

// What a sysop would run instead: the commands of the example
// configuration, one after the other, from a shell script.
std::string sysopscript(testsupport::pipelineboard &p, bool retest) {
  std::string r = p.b.root(), arc = r + "/upload/one.zip";
  return "#!/bin/sh\n"
         "cd " + r + "/upload && unzip -tq " + arc + " > /dev/null || exit 1\n"
         "rm -rf " + r + "/work/5 && mkdir -p " + r + "/work/5 && cd " + r + "/work/5 && unzip -o -q " + arc + "\n"
         "clamscan --no-summary -i -r --max-dir-recursion=1000 --follow-dir-symlinks=0 "
         "--follow-file-symlinks=0 --alert-exceeds-max=yes -d " + r + "/eicar.hdb " + r + "/work/5\n"
         "rm -rf " + r + "/work/5\n"
         "cd " + r + "/upload && zip -q -j " + arc + " " + r + "/kelvra/BBS-INFO.TXT > /dev/null\n"
         "zip -q -z " + arc + " < " + r + "/work/comm-5 > /dev/null\n" +
         (retest ? "unzip -tq " + arc + " > /dev/null\n" : "");
}

// retest: the script also tests the archive again once the file and the
// comment were added, as Kelvra does before the changed archive takes the
// upload's place.
void compare(int pairs, int dossleep, bool retest) {
  testsupport::pipelineboard p;
  p.set("dossleep", std::to_string(dossleep));
  std::string data = benchutil::text1m();
  p.b.write("script.sh", sysopscript(p, retest));
  p.make_zip("upload/one.zip", {{"data.txt", data}});
  kelvra(p, "one.zip"); // writes the comment file the script uses, warms the caches
  std::vector<double> ratios, a, b;
  for (int i = 0; i < pairs; ++i) {
    p.make_zip("upload/one.zip", {{"data.txt", data}});
    double ta = kelvra(p, "one.zip").seconds;
    p.make_zip("upload/one.zip", {{"data.txt", data}});
    double tb = benchutil::wallrun({"/bin/sh", p.b.path("script.sh")}, p.b.root()).seconds;
    a.push_back(ta);
    b.push_back(tb);
    ratios.push_back(ta / tb);
  }
  std::printf("dossleep %3d, script %s: Kelvra %.1f ms, script %.1f ms (medians of %d); median pair ratio %.3f (%s)\n",
              dossleep, retest ? "testing again" : "testing once ", 1000 * benchutil::median(a), 1000 * benchutil::median(b), pairs, benchutil::median(ratios), p.sout()[1].c_str());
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
  if (what == "text") {
    p.set("dossleep", "500");
    std::vector<double> walls;
    for (int i = 0; i < 11; ++i) {
      p.b.write("upload/readme.txt", "Just text.\r\n");
      walls.push_back(kelvra(p, "readme.txt").seconds);
    }
    std::printf("text upload, dossleep 500: %.1f ms wall (median of 11; %s)\n", 1000 * benchutil::median(walls),
                p.sout()[1].c_str());
    return 0;
  }
  int pairs = what.empty() ? 11 : std::max(11, std::atoi(what.c_str()));
  for (bool retest : {false, true}) {
    compare(pairs, 50, retest);
    compare(pairs, 500, retest);
  }
  return 0;
}
