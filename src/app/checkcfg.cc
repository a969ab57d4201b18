#include "app/checkcfg.h"
#include "base/stop.h"
#include "config/cfgcheck.h"
#include "platform/console.h"

void mode_checkcfg() {
  int problems = cfg_errorcount() + cfg_warningcount();
  platform::outln(problems == 0 ? "checkcfg: no problems found." : "checkcfg: problems found.");
  quit(problems == 0 ? 0 : exit_configerror);
}
