// The result files the board's upload script reads: srun, sout and s_out
// followed by the node number, in tmpdir. Each is replaced whole, so the
// script never reads an empty or half-written one.
#pragma once
#include <string>

// The four lines of sout. A run keeps its own record and passes it on;
// a line keeps its last value until it is set again.
struct hostinforec {
  std::string sout_status; // progress word, "ok" or "crash"
  std::string sout_result; // verdict, user name or file name
  std::string sout_detail;
  std::string sout_extra;  // always empty
};

// Writes the record into sout; it becomes the record a crash marks.
void writesout(const hostinforec &h);
// The record last written by this process (empty lines before the first).
hostinforec lastsout();
void runstart();
void runend();
// The crash handler's end of a run: srun "-" and the record into sout.
// Where the work directory takes no new file the two are rewritten in
// place, so the script never takes an old verdict for this run's.
void endcrashed(const hostinforec &h);
// Writes "-" when a run was started and has not ended: no exit of a run may
// leave the board's script waiting on "run".
void closerun();
