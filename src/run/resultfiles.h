// The result files the board's upload script reads: srun, sout and s_out
// followed by the node number, in tmpdir. Each is replaced whole, so the
// script never reads an empty or half-written one.
#pragma once
#include <string>

// The four lines of sout. A run keeps its own record and passes it on;
// a line keeps its last value until it is set again.
struct soutrecord {
  std::string sout_status; // progress word, "ok" or "crash"
  std::string sout_result; // verdict, user name or file name
  std::string sout_detail;
  std::string sout_extra;  // always empty
};

// Writes the record into sout; it becomes the record a crash marks.
void writesout(const soutrecord &h);
// The record last written by this process (empty lines before the first).
soutrecord lastsout();
// The node's result files made where they are missing: srun "-", an empty
// sout, s_out a blank. A full disk later still lets a run's end be
// written in place.
void makeresultfiles(long long node);
// Takes the node's run: what a killed run left there is removed, then
// "run" into srun and a blank into s_out.
void runstart();
void runend();
// The crash handler's end of a run: srun "-" and the record into sout.
// Where the work directory takes no new file the two are rewritten in
// place, so the script never takes an old verdict for this run's. No
// result file is written by this process afterwards.
void endcrashed(const soutrecord &h);
// Writes "-" when a run was started and has not ended: no exit of a run may
// leave the board's script waiting on "run".
void closerun();
// The run end procedure of every orderly end (see base/stop.h). A run that ends
// without its verdict (a configuration error, a stop before the verdict)
// leaves "crash" in sout and "-" in srun wherever the script waits on the
// node: a started run, or an upload run whose node and work directory are
// known. Such an end never ends with status 0.
int endofrun(int status);
// The verdict of the run's last file is in sout and its file is where sout
// says: from now on a stop or a run-time failure leaves that verdict, not
// "crash".
void verdictgiven();
bool verdictstands();
// The end of a run stopped from outside (SIGHUP, SIGTERM): marked as above,
// then the process ends with status. A run whose verdict stands gets "-" in
// srun beside it; one that has ended its run already just ends.
[[noreturn]] void endstopped(int status);
// Whether tmpdir names a directory that exists, so the result files have
// their place.
bool workdirfound();
