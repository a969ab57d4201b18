// Modes that are not built yet say so and end; none pretends to work.
#include "app/modes.h"
#include "base/runstate.h"
#include "base/stop.h"

namespace {
[[noreturn]] void notyet(const std::string &mode) { stop(mode + ": this mode is not yet available."); }
} // namespace

void mode_nmmgr() { notyet("nmmgr for node " + std::to_string(runstate.nmmgr_node)); }
void mode_ansdaemon() { notyet("ansdaemon"); }
