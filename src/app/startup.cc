#include "app/startup.h"
#include "app/args.h"
#include "base/random.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/cfgcheck.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "run/crash.h"

namespace {
const char *const notice_line =
    "Upload checker and node message companion for BBBS. No warranty: keep backups.";
} // namespace

void kelvra_main(const std::vector<std::string> &args) {
  installcrashhandler();
  // Started with & from a shell, no line of ours may stop the process.
  platform::write_in_background();
  seedrandom_clock();
  std::string banner = version_banner;
  if (args.size() < 3)
    banner += std::string(". ") + build_date + ". bld:" + inttostr(build_number) + ".";
  platform::outln(banner);
  if (args.empty()) platform::outln(notice_line);
  const moderow &mode = parseargs(args);
  // The runs the board's script waits on end in order on SIGHUP and
  // SIGTERM, from the reading of the configuration on.
  if (runstate.traits.uploadrun) catchuploadstops();
  // The check reports every fault of the file instead of stopping at the first.
  if (runstate.traits.collects) cfg_collect(true);
  initsin();
  platform::datetime d = platform::now_local();
  runstate.cur_year = inttostr(d.year);
  runstate.cur_month = inttostr(d.month);
  runstate.cur_day = inttostr(d.day);
  readconfig();
  mode.run();
  quit(0); // every mode ends the process itself
}
