// Measures the bot's file search by hand (not part of the test run): 50
// areas of 2,000 files each with descriptions, and of 4,000 each. Each
// round searches both boards, from the request to the count line, each
// beside grep -rF for the same keyword over the same descript.ion files;
// the figures are medians, the scaling one that of the rounds' ratios.
//   filesearch_run [pairs]
#include "benchutil.h"
#include "bot/filesearch.h"
#include "config/settings.h"
#include "support/board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using clk = std::chrono::steady_clock;
constexpr int areas = 50;
constexpr long long asker = 3;
// One file in 1,000 is described with it.
const std::string keyword = "Quokka";

std::string msgfile(const testsupport::tempboard &b) { return b.path("tmp/bbbsmsg.3"); }

void makeboard(const testsupport::tempboard &b, int perarea) {
  std::string list;
  for (int a = 0; a < areas; ++a) {
    std::string dir = "area" + std::to_string(a);
    b.mkdir(dir);
    std::string ion;
    for (int f = 0; f < perarea; ++f) {
      std::string name = "file" + std::to_string(f) + ".zip";
      int fd = ::open(b.path(dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::close(fd);
      ion += name + " Program " + std::to_string(f) + " of area " + std::to_string(a) +
             ((f + a) % 1000 == 0 ? " with the " + keyword + " tools" : " with tools") +
             ", v1." + std::to_string(f % 10) + "\r\n";
    }
    b.write(dir + "/descript.ion", ion);
    list += dir + " " + b.path(dir) + " @rw\r\n";
  }
  b.write("bbs/filedirg.000", list);
}

// The last record of the file is the count line.
bool countcame(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  char rec[84] = {};
  bool done = fstat(fd, &st) == 0 && st.st_size >= 84 && pread(fd, rec, 84, st.st_size - 84) == 84 &&
              std::string(rec + 4).find(" matches.") != std::string::npos;
  ::close(fd);
  return done;
}

double searchonce(const testsupport::tempboard &b) {
  ::unlink(msgfile(b).c_str());
  auto start = clk::now();
  filesearch(asker, keyword);
  while (!countcame(msgfile(b))) usleep(100);
  return std::chrono::duration<double>(clk::now() - start).count();
}

double greponce(const testsupport::tempboard &b) {
  return benchutil::wallrun({"grep", "-rF", "--include=descript.ion", keyword, b.root()}, b.root()).seconds;
}

struct figures {
  double search = 0, grep = 0, ratio = 0;
  int matches = 0;
};

void useboard(const testsupport::tempboard &b) {
  settings.tmpdir = b.path("tmp");
  settings.bbsdir = b.path("bbs");
}

int matches(const testsupport::tempboard &b) {
  struct stat st;
  return stat(msgfile(b).c_str(), &st) == 0 ? static_cast<int>(st.st_size / 84) - 1 : 0;
}

figures summary(const std::vector<double> &s, const std::vector<double> &g, const testsupport::tempboard &b) {
  std::vector<double> r;
  for (size_t i = 0; i < s.size(); ++i) r.push_back(s[i] / g[i]);
  return {benchutil::median(s), benchutil::median(g), benchutil::median(r), matches(b)};
}

} // namespace

int main(int argc, char **argv) {
  int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  settings.node = 9;
  // Both boards stand side by side and every round searches each, so a
  // change in the machine's load falls on both sizes alike.
  testsupport::tempboard small, large;
  makeboard(small, 2000);
  makeboard(large, 4000);
  for (auto *b : {&small, &large}) { // warm the caches, settle the descript.ion files
    useboard(*b);
    searchonce(*b);
    greponce(*b);
  }
  std::vector<double> s1, g1, s2, g2, twice;
  for (int i = 0; i < pairs; ++i) {
    useboard(small);
    s1.push_back(searchonce(small));
    g1.push_back(greponce(small));
    useboard(large);
    s2.push_back(searchonce(large));
    g2.push_back(greponce(large));
    twice.push_back(s2.back() / s1.back());
  }
  stopfilesearch();
  figures one = summary(s1, g1, small), two = summary(s2, g2, large);
  for (auto [files, f] : {std::pair{2000, one}, std::pair{4000, two}})
    std::printf("%d areas of %d files (%d matches): search %.1f ms, grep -rF %.1f ms, "
                "median search/grep %.2f\n",
                areas, files, f.matches, f.search * 1000, f.grep * 1000, f.ratio);
  std::printf("twice the files: %.2f times the time (median of the round ratios)\n", benchutil::median(twice));
  return 0;
}
