// A board for the answer daemon: the real kelvra in ansdaemon mode as the
// bot on node 9, and the board's side of its node message files.
#pragma once
#include "support/board.h"
#include "support/boardmsg.h"
#include "support/kelvrarun.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

constexpr uint16_t botnode = 9;

// The hour twelve hours from now: no daily hold check comes meanwhile.
int farhour();

class daemonboard {
public:
  tempboard b;
  // basic_config() with the poll interval, the hour of the daily hold
  // check and extra lines (sections) at its end.
  explicit daemonboard(int dossleep = 20, int scanhour = farhour(), const std::string &extra = "");

  // "0 - ansdaemon sconf=... flags..."
  std::vector<std::string> args(const std::vector<std::string> &flags = {"--verbose2"}) const;
  // The daemon without a terminal, standard input holding input. With
  // --verbose2 among the flags it returns once the first pass is done, so
  // nothing sent after it is dropped as left from before.
  std::unique_ptr<kelvrarun> start(const std::string &input = "",
                                   const std::vector<std::string> &flags = {"--verbose2"}) const;

  std::string msgfile(uint16_t node) const; // tmp/bbbsmsg.N
  // A text record to the bot, as the board appends it.
  void send(uint16_t from, const std::string &text, uint16_t filter = 49) const;
  // Records appended in one write, so the bot reads them as one batch.
  void sendbatch(const std::vector<boardmsg> &records) const;
  // The texts node has got, each checked to come from the bot.
  std::vector<std::string> texts(uint16_t node) const;
  // Waits until node has got at least n texts; what it has then.
  std::vector<std::string> replies(uint16_t node, size_t n, int timeout_s = 60) const;
};

} // namespace testsupport
