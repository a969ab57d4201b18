// ask: the SysOp talks to the bot as a caller on a node would, and sees
// its answers, without writing node message records by hand.
#include "app/modes.h"
#include "base/codepage.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "bbbs/nodemsg.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/threads.h"

#include <cstdint>

namespace {
// The bot polls every dossleep milliseconds; its answers to one message
// come together, so a pause of two polls after the last one ends them.
uint32_t quietms() { return 2 * static_cast<uint32_t>(settings.dossleep) + 1000; }
// A daemon that is running answers within a few polls.
uint32_t waitms() { return 5000 + 4 * static_cast<uint32_t>(settings.dossleep); }

// The bot's answers that came to node since its file held start bytes;
// records of anyone else are left where they are, for the board to show.
size_t showanswers(long long node, int64_t &start, size_t &seen) {
  int64_t size = nodemsgsize(node);
  if (size < start) start = seen = 0; // the board emptied the file meanwhile
  std::vector<nodemsgrec> recs = readnodemsgs(node, size);
  size_t first = static_cast<size_t>(start) / nodemsgsize_rec, shown = 0;
  for (size_t k = first + seen; k < recs.size(); ++k, ++seen) {
    const nodemsgrec &r = recs[k];
    if (r.fromnode != settings.node || r.filter != nodemsgtextfilter) continue;
    platform::outln(inttostr(settings.node) + "> " + fromcp850(r.text));
    ++shown;
  }
  return shown;
}
} // namespace

void mode_ask() {
  long long node = runstate.node, bot = settings.node;
  if (node == bot || !isboardnode(node, settings.nodes, 0)) {
    problemline("ask: node " + inttostr(node) + " is not a caller's node of this board (1 to " +
                inttostr(lastboardnode(settings.nodes)) + ", not the bot's " + inttostr(bot) + "). Refused.");
    quit(42);
  }
  // Both ends of the bot speak code page 850; the SysOp types UTF-8.
  std::string text = cut(tocp850(runstate.msg), nodemsgtextwidth);
  int64_t start = nodemsgsize(node);
  size_t seen = 0, answers = 0;
  sendnodemsgfrom(node, bot, text);
  platform::outln("To the bot on node " + inttostr(bot) + " as node " + inttostr(node) + ": " + fromcp850(text));
  uint32_t began = platform::millis(), last = began;
  for (;;) {
    if (size_t n = showanswers(node, start, seen)) {
      answers += n;
      last = platform::millis();
    }
    uint32_t now = platform::millis();
    if (answers > 0 && now - last >= quietms()) break;
    if (answers == 0 && now - began >= waitms()) break;
    platform::sleep_ms(50);
  }
  if (answers > 0) quit(0);
  problemline("ask: no answer from the bot on node " + inttostr(bot) + " within " + inttostr(waitms() / 1000) +
              " s: is the answer daemon running (kelvra 0 - ansdaemon)?");
  quit(1);
}
