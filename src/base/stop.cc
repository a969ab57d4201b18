/*
 * Ends the process in a fixed order: the end procedure, the run-end procedure, the goodbye line,
 * the terminal, the exit.
 */
#include "base/stop.h"
#include "base/callertext.h"
#include "base/runstate.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/process.h"
#include "platform/terminal.h"

#include <atomic>

namespace {
std::atomic<endprocedure> the_end{nullptr};
std::atomic<runendprocedure> the_runend{nullptr};
} // namespace

void setendprocedure(endprocedure p) { the_end.store(p); }
void setrunendprocedure(runendprocedure p) { the_runend.store(p); }

void quit(int status) {
  // Both procedures are null until set and then skipped, so quit also works early in start-up.
  if (endprocedure p = the_end.load()) p();
  if (runendprocedure p = the_runend.load()) status = p(status);
  if (runstate.verbose && !runstate.traits.daemon) platform::outln("** dbg: quitting.. have a nice day..");
  if (runstate.verbose && runstate.traits.daemon) platform::outln("daemon killed abnormally.");
  platform::run_restore_hook();
  platform::exit_process(status);
}

void stop(const std::string &message, int status) {
  screenln(message);
  quit(status);
}

void problemline(const std::string &message) {
  screenln(message);
  // With both streams in one log the line would appear twice. Only control bytes are replaced
  // here; letters stay code page 850.
  if (!platform::stdout_is_terminal() && !platform::stderr_is_stdout()) platform::errln(nocontrols(message));
}

void configerror(const std::string &message) {
  problemline(message);
  quit(exit_configerror);
}
