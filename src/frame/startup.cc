/*
 * Brings a run from the command line to its mode: crash handler first, then banner, arguments,
 * date and configuration, and at last dispatch, which does not return. parseargs comes before
 * initsin and readconfig, so a usage error ends the process before either has run.
 */
#include "frame/startup.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "frame/crash.h"
#include "frame/modes.h"
#include "frame/random.h"
#include "frame/runstate.h"
#include "frame/strutil.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "upload/uploadstate.h"

namespace {
const char *const notice_line =
    "Upload checker and node message companion for BBBS. No warranty: keep backups.";

// The modes do not return, so the order of the tests is the precedence: with login and conv both
// set, login runs. No flag set means the pipeline.
[[noreturn]] void dispatch() {
  const runstaterec &r = runstate;
  if (r.nmmgr) mode_nmmgr();
  if (r.login) mode_login();
  if (r.logout) mode_logout();
  if (r.nomode) mode_no();
  if (r.ansdaemon) mode_ansdaemon();
  if (r.buildcfg) mode_buildcfg();
  if (r.conv) mode_convert();
  mode_pipeline();
}
} // namespace

void kelvra_main(const std::vector<std::string> &args) {
  installcrashhandler();
  seedrandom_clock();
  is_picture = false;
  pipeline_done = false;
  std::string banner = version_banner;
  if (args.size() < 3)
    banner += std::string(". ") + build_date + ". bld:" + inttostr(build_number) + ".";
  platform::outln(banner);
  if (args.empty()) platform::outln(notice_line);
  parseargs(args);
  initsin();
  platform::datetime d = platform::now_local();
  runstate.cur_year = inttostr(d.year);
  runstate.cur_month = inttostr(d.month);
  runstate.cur_day = inttostr(d.day);
  readconfig();
  dispatch();
}
