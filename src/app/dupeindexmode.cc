// dupeindex: the index of the board's files brought up to date by hand,
// as the daily hold check does.
#include "app/modes.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "records/fileindex.h"

namespace {
// How often a terminal is shown how far the walk has come.
constexpr uint32_t progress_ms = 3000;

std::string mib(int64_t bytes) { return inttostr((bytes + (1 << 19)) >> 20); }

std::string figures(const walkfigures &f) {
  std::string line = inttostr(f.files) + " files, " + inttostr(f.hashed) + " hashed (" + mib(f.bytes) +
                     " MiB), " + inttostr(f.dropped) + " gone";
  if (f.unreadable) line += ", " + inttostr(f.unreadable) + " not readable";
  return line;
}
} // namespace

void mode_dupeindex() {
  platform::outln("dupeindex: " + dupedbpath());
  uint32_t shown = platform::millis();
  bool terminal = platform::stdout_is_terminal();
  walkprogress progress = [&](const walkfigures &f) {
    if (!terminal || platform::millis() - shown < progress_ms) return;
    shown = platform::millis();
    platform::outln("dupeindex: " + figures(f) + "..");
  };
  walkfigures fig;
  if (!updateindex(fig, progress)) quit(0);
  platform::outln("dupeindex: " + figures(fig) + ". done.");
  if (settings.dupecheck == dupemode::no) platform::outln("dupeindex: dupecheck is off: no upload is looked up.");
  quit(0);
}
