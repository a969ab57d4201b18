/*
 * Writes the result files of a run and keeps in run_open whether the run still has to be closed,
 * so that closerun does nothing before runstart or after runend.
 */
#include "frame/resultfiles.h"
#include "frame/nodepath.h"
#include "frame/runstate.h"
#include "frame/strutil.h"
#include "frame/textfile.h"

#include <atomic>

hostinforec hostinfo;

namespace {
// "run" stands in srun from runstart until runend.
std::atomic<bool> run_open{false};
} // namespace

void writesout() {
  std::string path = nodefile("sout");
  dbg("** dbg: writing hostscript information file:" + path);
  writelines(path, {cut(hostinfo.sout_status), cut(hostinfo.sout_result),
                    cut(hostinfo.sout_detail), cut(hostinfo.sout_extra)});
}

void runstart() {
  // Set before the file is written: an end that comes in between still puts "-" into srun.
  run_open = true;
  writelines(nodefile("srun"), {"run"});
  writelines(nodefile("s_out"), {" "});
}

void runend() {
  run_open = false;
  writelines(nodefile("srun"), {"-"});
}

void closerun() {
  if (run_open) runend();
}
