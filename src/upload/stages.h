// The stages of the upload check, in the order they run. Each stage
// returns what it decided; one that decided nothing returns an empty
// verdict and the next stage runs. The check of one file is the first
// decision, which giveverdict gives.
#pragma once
#include "upload/upload.h"
#include "upload/verdict.h"
#include "upload/virusscan.h"

#include <string>
#include <vector>

struct uploadstage {
  const char *name; // for the debug line and the README's list
  verdict (*run)(uploadrun &, uploadfile &);
  // It changes the upload or the board: once begun it runs whole, a stop
  // waits for it. The others only read the upload and work in the node's
  // own directories, and a stop ends them where they are.
  bool whole = false;
};

// The stages in order; the last one always decides.
const std::vector<uploadstage> &uploadstages();
// The stages run on f until one decides, the work directory cleared by
// then: what that stage decided.
verdict runstages(uploadrun &run, uploadfile &f);

// What both the check and conv= do with an upload, without the progress
// the check shows the board and the caller:
// f.archnum from what the file is.
void identifyformat(uploadfile &f);
// The node's work directory emptied: an upload is never judged with files
// another run left there. Held back as corrupt when that fails.
verdict freshwork(const uploadfile &f);
// The archive unpacked whole, archives inside it included (the directories
// made for those in made, when given); held back as corrupt, the work
// directory cleared, when some of it is not there.
verdict unpackwhole(const uploadfile &f, std::vector<std::string> *made = nullptr);
// The upload as uploaded and all that was unpacked from it, in one run of
// the scanner (f.scan_rc, f.found): virus, held back as corrupt when the
// scanner did not judge it, or nothing.
verdict scanwhole(uploadfile &f);
// What the scan s of f decides (f.scan_rc, f.found from it).
verdict scanverdict(uploadfile &f, const scanresult &s);

// The verdict on an archive whose test ended with rc: nothing for 0.
verdict testedverdict(const uploadfile &f, int rc);
// The verdict on a file that is no archive: it passes only as a picture,
// as text or by a move rule.
verdict formatverdict(const uploadfile &f);
// Number of the first move rule whose extension ends the path, or 0.
int movematch(const std::string &path);
void cleartmp(long long node);
