#include "run/resultfiles.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"

#include <atomic>
#include <memory>

namespace {
// "run" stands in srun from runstart until runend.
std::atomic<bool> run_open{false};
// Read by the crash handler on whichever thread fails.
std::atomic<std::shared_ptr<const hostinforec>> written{std::make_shared<const hostinforec>()};
} // namespace

void writesout(const hostinforec &h) {
  std::string path = nodefile("sout");
  dbg("** dbg: writing hostscript information file:" + path);
  written.store(std::make_shared<const hostinforec>(h));
  writelines(path, {cut(h.sout_status), cut(h.sout_result), cut(h.sout_detail), cut(h.sout_extra)});
}

hostinforec lastsout() { return *written.load(); }

void runstart() {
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
