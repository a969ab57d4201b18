#include "bot/daemon.h"
#include "base/stop.h"

void mode_ansdaemon() { stop("ansdaemon: this mode is not yet available."); }
