// buildcfg: directories, per-node files and kelvra.cfg for the board's script.
#include "app/modes.h"
#include "base/dirops.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "run/resultfiles.h"

#include <string>
#include <vector>

void mode_buildcfg() {
  // The work directory first: on a new board there is nowhere else to put
  // the run marker.
  mkdir(settings.tmpdir);
  runend();
  platform::out("Creating directories and SIN files..");
  // Also where rejected and sorted uploads go: a run that finds one
  // missing ends in a crash, its upload unmoved.
  for (const boarddir &d : boarddirectories())
    if (!d.path.empty() && d.path != "-") mkdir(d.path);
  for (int i = 1; i <= settings.nodes; ++i) {
    mkdir(workdir(i));
    writelines(nodefile("sin", i), {"FooBar", "-"});
    writelines(nodefile("srun", i), {"-"});
    makeresultfiles(i);
  }
  platform::outln("ok.");
  std::string cfg = joinpath(settings.bbsdir, "kelvra.cfg");
  platform::out("Writing config \"" + cfg + "\"..");
  // Line 2 is the first character of binpath; an empty binpath leaves it empty.
  writelines(cfg, {tmpfile("sout"), settings.binpath.substr(0, 1), settings.binpath, tmpfile("sin"),
                   tmpfile("srun"), tmpfile("s_out"), inttostr(settings.visibilitylevel)});
  platform::outln("ok.");
  soutrecord sout;
  sout.sout_status = "ok";
  writesout(sout);
  quit(0);
}
