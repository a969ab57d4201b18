#include "app/targetnode.h"
#include "app/modes.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "bbbs/nodemsg.h"
#include "config/settings.h"

// One node message from the bot to the node given on the command line.
void mode_no() {
  int32_t tonode = 0;
  if (!strtoint(runstate.to_node, tonode)) stop("Invalid node number.");
  // A message file of a node the board does not have is read by no one.
  refusetargetnode("no", runstate.to_node, settings.nodes, settings.node);
  sendnodemsg(tonode, runstate.msg);
  quit(0);
}
