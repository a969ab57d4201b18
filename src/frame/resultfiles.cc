#include "frame/resultfiles.h"
#include "frame/nodepath.h"
#include "frame/runstate.h"
#include "frame/strutil.h"
#include "frame/textfile.h"

hostinforec hostinfo;

void writesout() {
  std::string path = nodefile("sout");
  dbg("** dbg: writing hostscript information file:" + path);
  writelines(path, {cut(hostinfo.sout_status), cut(hostinfo.sout_result),
                    cut(hostinfo.sout_detail), cut(hostinfo.sout_extra)});
}

void runstart() {
  writelines(nodefile("srun"), {"run"});
  writelines(nodefile("s_out"), {" "});
}

void runend() { writelines(nodefile("srun"), {"-"}); }
