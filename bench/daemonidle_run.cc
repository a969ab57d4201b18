// Measures the answer daemon by hand (not part of the test run): the real
// daemon with dossleep=500, no terminal and no debug output.
//   daemonidle_run [seconds] [messages]
// First the processor time it uses while idle over the given seconds
// (default 10), from /proc; then, for each of the messages (default 20),
// sent at a random moment of the poll interval, the wall time from the
// append of a help request to its last answer line.
#include "benchutil.h"
#include "support/daemonboard.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clk = std::chrono::steady_clock;
constexpr int dossleep = 500;

// User and system time of the process and all its threads, in clock ticks.
long long cputicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3, utime field 14, stime field 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// A daemon that takes longer than this to answer no longer answers.
constexpr auto patience = std::chrono::seconds(60);

// Until the node's file holds n records; false when that did not come in time.
bool waitfor(const testsupport::daemonboard &d, uint16_t node, size_t n) {
  auto until = clk::now() + patience;
  while (testsupport::boardread(d.msgfile(node)).size() < n) {
    if (clk::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  int messages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  testsupport::daemonboard d(dossleep);
  auto bot = d.start("", {});
  // Ready once it answers: a request sent before its start-up may be
  // dropped with what was left from before, so it is sent again.
  for (auto until = clk::now() + patience; testsupport::boardread(d.msgfile(250)).empty();) {
    if (clk::now() > until) {
      std::fprintf(stderr, "daemonidle_run: the daemon did not answer within 60 s\n");
      return 1;
    }
    d.send(250, "help");
    auto resend = clk::now() + std::chrono::seconds(2);
    while (testsupport::boardread(d.msgfile(250)).empty() && clk::now() < resend)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));

  long long tick = sysconf(_SC_CLK_TCK);
  long long before = cputicks(bot->pid());
  auto start = clk::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  long long used = cputicks(bot->pid()) - before;
  double wall = std::chrono::duration<double>(clk::now() - start).count();
  std::printf("idle over %.1f s: %lld ticks of %lld ms = %.0f ms processor time (%.3f%%)\n", wall, used,
              1000 / tick, used * 1000.0 / tick, used * 100.0 / tick / wall);

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> offset(0, dossleep);
  std::vector<double> ms;
  for (int i = 0; i < messages; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(offset(rng)));
    size_t have = testsupport::boardread(d.msgfile(2)).size();
    auto sent = clk::now();
    d.send(2, "help");
    if (!waitfor(d, 2, have + 3)) {
      std::fprintf(stderr, "daemonidle_run: help request %d got no whole answer within 60 s\n", i + 1);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(clk::now() - sent).count());
  }
  auto [shortest, longest] = std::minmax_element(ms.begin(), ms.end());
  std::printf("%d answers, poll interval %d ms: median %.1f ms, longest %.1f ms, shortest %.1f ms\n", messages,
              dossleep, benchutil::median(ms), *longest, *shortest);
  bot->signal(SIGTERM);
  int status = bot->wait();
  std::printf("ended by SIGTERM with status %d\n", status);
  return 0;
}
