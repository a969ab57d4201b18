// Modes that are not built yet say so and end; none pretends to work.
#include "frame/crash.h"
#include "frame/modes.h"
#include "frame/runstate.h"
#include "platform/console.h"

namespace {
[[noreturn]] void notyet(const char *mode) {
  platform::outln(std::string(mode) + ": this mode is not yet available.");
  quit(0);
}
} // namespace

void mode_nmmgr() { notyet(("nmmgr for node " + std::to_string(runstate.nmmgr_node)).c_str()); }
void mode_ansdaemon() { notyet("ansdaemon"); }
