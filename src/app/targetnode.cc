/*
 * Stops a run whose target node the board does not have, and returns quietly otherwise.
 */
#include "app/targetnode.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/nodepath.h"

void refusetargetnode(const char *what, const std::string &operand, int32_t nodes, int32_t botnode) {
  int32_t n = 0;
  if (!strtoint(operand, n)) return; // the caller's own message names that
  if (isboardnode(n, nodes, botnode)) return;
  int32_t last = lastboardnode(nodes);
  // With last 10 and botnode 12 the line says "(1 to 10 or the bot's 12)".
  std::string also = botnode >= 1 && botnode <= 250 && botnode > last ? " or the bot's " + inttostr(botnode) : "";
  problemline(std::string(what) + ": node " + operand + " is not a node of this board (1 to " + inttostr(last) + also +
              "). Refused.");
  quit(42);
}
