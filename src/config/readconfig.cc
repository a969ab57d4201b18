#include "config/cfgfile.h"
#include "config/settings.h"
#include "frame/crash.h"
#include "platform/console.h"

void readconfig() {
  cfg_open(configpath());
  settings.vprg = cfg_getvalue("vprg=", "[main]");
  if (settings.vprg.empty()) {
    platform::outln("sconf: Hmm.. File doesn't look like sconf file. quitting.");
    quit(0);
  }
  settings.tmpdir = cfg_getvalue("tmpdir=", "[main]");
  cfg_close();
}
