// The second look at the board's files after a signature update: every
// file the index first saw within the last rescandays days that is not
// known clean with the scanner's signatures of now is scanned again, in
// as few scanner runs as the files allow (clamd in multiscan mode where it
// is the scanner). A file found infected is held back as an upload with a
// virus is: moved to found-dir with its line of descript.ion, written to
// the verdict log as "virus" of node "rescan", and one letter to the
// SysOp names each with its area, when it came onto the board, its
// uploader and that uploader's other files still on the board. The
// uploader gets no letter: they may not have known.
#pragma once
#include <cstdint>
#include <functional>

struct rescanfigures {
  int64_t listed = 0;    // files of the window not known clean with these signatures
  int64_t clean = 0;     // found clean now
  int64_t infected = 0;  // found with a virus and held back
  int64_t notlooked = 0; // the scanner did not judge them (they wait for the next re-scan)
  int64_t skipped = 0;   // gone, changed since the walk, or an upload waiting for its own check
};
using rescanprogress = std::function<void(const rescanfigures &)>;

enum class rescanwhen {
  always,            // kelvra 0 - rescan: the SysOp asked
  signatureschanged, // the daily hold check: only after an update
};

// The index is to be walked first (updateindex), so a changed file is
// hashed and looked at again. False, with a line saying why, when the
// re-scan could not run (off, another scanner, no version, no index) or
// its scanner did not judge every file; the signatures are then not taken
// as looked at, and the next daily check tries again.
bool rescanboard(rescanwhen when, rescanfigures &fig, const rescanprogress &progress = {},
                 const std::function<bool()> &stop = {});
// Whether the re-scan is on (rescandays=): then the index is kept, also
// with dupecheck=no.
bool rescanon();
