#include "app/startup.h"
#include "app/args.h"
#include "app/checkcfg.h"
#include "app/modes.h"
#include "base/random.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "bot/daemon.h"
#include "config/cfgcheck.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "nmmgr/nmmgr.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "run/crash.h"
#include "upload/convert.h"
#include "upload/pipeline.h"

namespace {
const char *const notice_line =
    "Upload checker and node message companion for BBBS. No warranty: keep backups.";

struct modeentry {
  const char *word;
  void (*entry)();
};

// In order of precedence: the first mode given runs, and without any the
// upload is checked.
const modeentry modes[] = {
    {"checkcfg", mode_checkcfg},
    {"nmmgr", mode_nmmgr},         {"login", mode_login},       {"logout", mode_logout},
    {"no", mode_no},               {"ansdaemon", mode_ansdaemon}, {"buildcfg", mode_buildcfg},
    {"dupeindex", mode_dupeindex}, {"conv=", mode_convert},
};

// A target node the board does not have is refused before the mode runs:
// it would name a message file or a console of no node.
void checktarget(const std::string &word) {
  if (word == "no") refusetargetnode("no", runstate.to_node, settings.nodes, settings.node);
  if (word == "nmmgr") refusetargetnode("nmmgr", inttostr(runstate.nmmgr_node), settings.nodes, settings.node);
}

[[noreturn]] void dispatch() {
  for (const modeentry &m : modes)
    if (modegiven(m.word)) {
      checktarget(m.word);
      m.entry();
    }
  mode_pipeline();
}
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
  parseargs(args);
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
  dispatch();
}
