#include "nmmgr/nmmgr.h"
#include "base/runstate.h"
#include "base/stop.h"

void mode_nmmgr() { stop("nmmgr for node " + std::to_string(runstate.nmmgr_node) + ": this mode is not yet available."); }
