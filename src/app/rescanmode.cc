// rescan: the board's recent files looked at again with the scanner's
// signatures of now, after the index was brought up to date.
#include "app/modes.h"
#include "base/callertext.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "records/fileindex.h"
#include "upload/rescan.h"

namespace {
// How often a terminal is shown how far the re-scan has come.
constexpr uint32_t progress_ms = 3000;

// The clause on skipped files appears only when there are some: with 40 clean and zeros elsewhere
// the line is "40 clean, 0 infected, 0 not looked at".
std::string figures(const rescanfigures &f) {
  std::string line = inttostr(f.clean) + " clean, " + inttostr(f.infected) + " infected, " + inttostr(f.notlooked) +
                     " not looked at";
  if (f.skipped) line += ", " + inttostr(f.skipped) + " skipped (gone, changed or waiting for their own check)";
  return line;
}
} // namespace

void mode_rescan() {
  if (!rescanon()) {
    screenln("rescan: rescandays= is 0 (or left out): the re-scan is off.");
    quit(1);
  }
  bool terminal = platform::stdout_is_terminal();
  // Both progress callbacks share this time by reference, so the re-scan's first line also keeps
  // its distance from the last indexing line.
  uint32_t shown = platform::millis();
  walkfigures walked;
  walkprogress walking = [&](const walkfigures &f) {
    if (!terminal || platform::millis() - shown < progress_ms) return;
    shown = platform::millis();
    screenln("rescan: indexing: " + inttostr(f.files) + " files, " + inttostr(f.hashed) + " hashed..");
  };
  // The re-scan goes by the index, so a failed update ends the run here with status 1 before any
  // file is scanned.
  if (!updateindex(walked, walking)) quit(1);
  screenln("rescan: index " + dupedbpath() + ": " + inttostr(walked.files) + " files, " +
                  inttostr(walked.hashed) + " hashed, " + inttostr(walked.dropped) + " gone.");
  rescanfigures fig;
  rescanprogress progress = [&](const rescanfigures &f) {
    if (!terminal || platform::millis() - shown < progress_ms) return;
    shown = platform::millis();
    // The four outcomes together give the position: 40 clean, 1 infected, 2 not looked at and 7
    // skipped of 200 listed show as "50 of 200".
    screenln("rescan: " + inttostr(f.clean + f.infected + f.notlooked + f.skipped) + " of " +
                    inttostr(f.listed) + ": " + figures(f) + "..");
  };
  bool whole = rescanboard(rescanwhen::always, fig, progress);
  screenln("rescan: " + figures(fig) + ". done.");
  // The status follows rescanboard's result alone; the infected count is not consulted here.
  quit(whole ? 0 : 1);
}
