// The result files the board's upload script reads: srun, sout and s_out
// followed by the node number, in tmpdir.
#pragma once
#include <string>

struct hostinforec {
  std::string sout_status; // progress word, "ok" or "crash"
  std::string sout_result; // verdict, user name or file name
  std::string sout_detail;
  std::string sout_extra;  // always empty
};

extern hostinforec hostinfo;

void writesout();
void runstart();
void runend();
// Writes "-" when a run was started and has not ended: no exit of a run may
// leave the board's script waiting on "run".
void closerun();
