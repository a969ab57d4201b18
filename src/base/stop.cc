#include "base/stop.h"
#include "base/runstate.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/process.h"

#include <atomic>

namespace {
std::atomic<endprocedure> the_end{nullptr};
} // namespace

void setendprocedure(endprocedure p) { the_end.store(p); }

void quit(int status) {
  if (endprocedure p = the_end.load()) p();
  if (runstate.verbose && !modegiven("ansdaemon")) platform::outln("** dbg: quitting.. have a nice day..");
  if (runstate.verbose && modegiven("ansdaemon")) platform::outln("daemon killed abnormally.");
  platform::run_restore_hook();
  platform::exit_process(status);
}

void stop(const std::string &message, int status) {
  platform::outln(message);
  quit(status);
}
