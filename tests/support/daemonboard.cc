/*
 * Prepares a board for the answer daemon and plays the other nodes against it. send and sendbatch
 * append to the bot's message file; texts reads everything in another node's file, and replies
 * repeats that until enough has come. Problems are recorded as non-fatal test failures, so these
 * helpers still return and the test continues.
 */
#include "support/daemonboard.h"
#include "support/boardmsg.h"

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

namespace testsupport {

int farhour() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // The remainder keeps the hour in 0 to 23: at 15 the result is 3.
  return (local.tm_hour + 12) % 24;
}

daemonboard::daemonboard(int dossleep, int scanhour, const std::string &extra) {
  std::string cfg = basic_config();
  auto set = [&cfg](const std::string &key, const std::string &value) {
    // The leading newline ties the key to the start of a line, and + 1 steps past it. The key must
    // exist below the first line: find would otherwise give npos, which + 1 turns into 0, and the
    // first line would be replaced.
    size_t at = cfg.find("\n" + key + "=") + 1;
    size_t end = cfg.find('\n', at);
    cfg.replace(at, end - at, key + "=" + value);
  };
  set("dossleep", std::to_string(dossleep));
  set("scanhour", std::to_string(scanhour));
  // extra lands behind the [updir] lines, and @ROOT@ in it is replaced too.
  b.config(cfg + extra);
}

std::vector<std::string> daemonboard::args(const std::vector<std::string> &flags) const {
  std::vector<std::string> a = {"0", "-", "ansdaemon", "sconf=" + b.path("sconf")};
  a.insert(a.end(), flags.begin(), flags.end());
  return a;
}

std::unique_ptr<kelvrarun> daemonboard::start(const std::string &input, const std::vector<std::string> &flags) const {
  auto d = std::make_unique<kelvrarun>(args(flags), b.root(), input);
  for (const std::string &f : flags)
    if (f == "--verbose2") {
      // After a timeout the daemon is still returned, with its output in the failure message.
      // Without this flag start returns at once, and the first pass may still be under way.
      EXPECT_TRUE(d->waitfor("** dbg: reading [1]...")) << d->output();
    }
  return d;
}

std::string daemonboard::msgfile(uint16_t node) const { return b.path("tmp/bbbsmsg." + std::to_string(node)); }

void daemonboard::send(uint16_t from, const std::string &text, uint16_t filter) const {
  EXPECT_TRUE(boardsend(msgfile(botnode), from, filter, text));
}

void daemonboard::sendbatch(const std::vector<boardmsg> &records) const {
  std::string bytes;
  for (const boardmsg &r : records) bytes += boardrecord(r.fromnode, r.filter, r.text);
  EXPECT_TRUE(boardsendall(msgfile(botnode), bytes));
}

std::vector<std::string> daemonboard::texts(uint16_t node) const {
  std::vector<std::string> out;
  for (const boardmsg &m : boardread(msgfile(node))) {
    EXPECT_EQ(m.fromnode, botnode);
    EXPECT_EQ(m.filter, 49);
    out.push_back(m.text);
  }
  return out;
}

std::vector<std::string> daemonboard::replies(uint16_t node, size_t n, int timeout_s) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  for (;;) {
    // Reads before looking at the clock, so there is at least one attempt. After a timeout the
    // shorter list is returned: check its size before indexing.
    std::vector<std::string> got = texts(node);
    if (got.size() >= n) return got;
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "node " << node << " got " << got.size() << " of " << n << " texts";
      return got;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

} // namespace testsupport
