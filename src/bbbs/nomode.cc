#include "bbbs/nodemsg.h"
#include "frame/crash.h"
#include "frame/modes.h"
#include "frame/runstate.h"
#include "frame/strutil.h"
#include "platform/console.h"

// One node message from the bot to the node given on the command line.
void mode_no() {
  int32_t tonode = 0;
  if (!strtoint(runstate.to_node, tonode)) {
    platform::outln("Invalid node number.");
    quit(0);
  }
  sendnodemsg(tonode, runstate.msg);
  quit(0);
}
