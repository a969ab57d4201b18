// The external virus scanner over a node's work directory. The scanner is
// started directly with an argument vector, never through a shell.
#pragma once
#include "config/nodepath.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct scanresult {
  // The scanner's exit code; 127 when it cannot be started,
  // platform::timedout when it ran past runlimit seconds and was ended.
  int32_t rc = 0;
  // What it reported: its "NAME FOUND" lines, each path as it lies in the
  // upload (the upload itself under its own name).
  std::vector<std::string> found;
  bool nodatabase = false; // it said it has no signatures to scan with
  // It reported an error on a file it was given ("PATH: ... ERROR"): it
  // read the files, and failed on one.
  bool fileerror = false;
  // The files it was given (regular files holding a byte: the upload and
  // all unpacked), those of them deeper than a scanner reaches by default,
  // and whether all of the tree could be counted.
  int64_t given = 0, deeper = 0;
  bool counted = false;
  // The files its own report says it scanned (clamscan's "Scanned files:
  // N"); -1 when it reports no count.
  int64_t scanned = -1;
};

// Runs vprg with vcmdline ("%f": the node's work directory) as its
// arguments. Its output is shown as it was written.
scanresult virusscan(int32_t node);
// The same in the work place w (the work directory of its node), its
// output shown only where the place shows it.
scanresult virusscan(const workplace &w);
// The same, with the upload (its path) placed in the work directory beside
// what was unpacked from it, so one run of the scanner sees both: the
// bytes as uploaded, which hold what no unpacker wrote (entries under
// names the file system refuses, two of one name, local entries), and
// every file unpacked. It lies there under a name of Kelvra's (a second
// name for it, or a copy where none can be made, such as on another file
// system), so no upload name is ever read as an option; findings name it
// by name. meanwhile runs once the scanner has started.
scanresult scanupload(int32_t node, const std::string &upload, const std::string &name,
                      const std::function<void()> &meanwhile = {});
// Whether the scanner found nothing but files past its limits
// (Heuristics.Limits.Exceeded): files it could not check. Each finding is
// a line "NAME: SIGNATURE FOUND" or "SIGNATURE FOUND".
bool onlylimits(const std::vector<std::string> &found);
bool onlylimits(const scanresult &r);

// Why the scanner may not have looked at every file it was given, empty
// when it did: its count falls short of the files, or, where it reports
// no count, files lie deeper than ClamAV reaches by default.
std::string unscanned(const scanresult &r);

// The command line split at runs of blanks; a double-quoted group belongs
// to one argument and loses its quotes ("" is an empty argument).
std::vector<std::string> splitargs(const std::string &cmdline);

// Which ClamAV program vprg is (by its name); none for another scanner.
enum class clamkind { none, clamscan, clamdscan };
clamkind scannerkind();
// The signatures the scanner judges with now, as a text that changes when
// they do: its --version line ("ClamAV 1.4.6/27500/..."), with the size
// and time of every database clamscan is given by -d (file or directory),
// and for clamdscan of clamd's DatabaseDirectory where the line names no
// database version. Empty, with why, when the scanner does not answer.
std::string signatureversion(std::string &why);

// One scanner run over many files, for the re-scan: each of paths (files
// of Kelvra's own, whose names hold no blank or line end) in a list file,
// with vcmdline's options but those that hide a clean file's line (-i,
// --quiet) and without "%f"; clamdscan in multiscan mode. A file is clean
// only where the scanner says so of it ("PATH: OK").
struct listscan {
  int rc = 0;
  // It ended on its own: with 0 or 1 it judged, with 2 it failed on some
  // (what it said of the others stands).
  bool ran = false, judged = false;
  std::vector<char> clean;                 // per path
  std::vector<std::vector<std::string>> found; // per path, its findings
  std::string output;                      // what it wrote
};
listscan scanlisted(const std::vector<std::string> &paths, const std::string &listfile, int timelimit_s);
