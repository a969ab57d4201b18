#include "run/resultfiles.h"
#include "base/replacefile.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"

#include <atomic>
#include <memory>

namespace {
// "run" stands in srun from runstart until runend.
std::atomic<bool> run_open{false};
// Read by the crash handler on whichever thread fails.
std::atomic<std::shared_ptr<const hostinforec>> written{std::make_shared<const hostinforec>()};

// Below this much room on its disk no new file may fit beside a result file.
constexpr int64_t resultroom = 64 * 1024;

// A result file is rewritten several times a run: swapped into place,
// never renamed over the old one (see replacement::commitswap).
void writeresult(const std::string &path, const std::vector<std::string> &lines) {
  swapinfile(path, crlftext(lines));
}

std::vector<std::string> soutlines(const hostinforec &h) {
  return {cut(h.sout_status), cut(h.sout_result), cut(h.sout_detail), cut(h.sout_extra)};
}

// A result file the crash handler writes: replaced as always where the
// work directory takes a new file; where it takes none (no permission, a
// full disk), the file there is rewritten in place, so the script reads
// the end of this run and not the verdict of the last one.
void writelast(const std::string &path, const std::vector<std::string> &lines) {
  std::string dir = dirpart(path) + ".";
  int64_t room = platform::free_bytes(dir);
  if (platform::dir_writable(dir) && (room < 0 || room >= resultroom)) writeresult(path, lines);
  else if (!platform::rewrite_in_place(path, crlftext(lines))) platform::outln(path + ": cannot be written.");
}
} // namespace

void writesout(const hostinforec &h) {
  std::string path = nodefile("sout");
  dbg("** dbg: writing hostscript information file:" + path);
  written.store(std::make_shared<const hostinforec>(h));
  writeresult(path, soutlines(h));
}

void endcrashed(const hostinforec &h) {
  run_open = false;
  // The verdict first: a script that sees "-" in srun reads sout at once,
  // and must not find the last run's verdict there.
  written.store(std::make_shared<const hostinforec>(h));
  writelast(nodefile("sout"), soutlines(h));
  writelast(nodefile("srun"), {"-"});
}

hostinforec lastsout() { return *written.load(); }

void runstart() {
  run_open = true;
  writeresult(nodefile("srun"), {"run"});
  writeresult(nodefile("s_out"), {" "});
}

void runend() {
  run_open = false;
  writeresult(nodefile("srun"), {"-"});
}

void closerun() {
  if (run_open) runend();
}
