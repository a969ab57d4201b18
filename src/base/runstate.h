// The run state: the command line as parsed, debug switches, today's date,
// and the build identity. Filled at start-up, read everywhere after.
#pragma once
#include <cstdint>
#include <string>

// What the lower layers ask of the mode that runs, instead of its name.
// The mode's row in the dispatcher's table gives it.
struct modetraits {
  bool uploadrun = true;     // checks or converts an upload: the board's script waits on its result files
  bool readssin = true;      // reads the caller's user information file sin
  bool writescomment = true; // writes the comment file the archives get
  bool makesworkdir = false; // sets up a new board, which has no work directory yet
  bool collects = false;     // counts every fault of the configuration instead of stopping at the first
  bool daemon = false;       // the answer daemon: its end says so under --verbose
};

struct runstaterec {
  std::string progname = "kelvra"; // as called, for the usage lines
  int32_t node = 0;
  bool nodeknown = false; // node holds the first argument
  std::string user_file_name;
  std::string user_file_dir; // the directory the name was given with, made absolute; empty for none
  bool verbose = false, verbose2 = false;
  bool seekhold = false, wait = false;
  modetraits traits;         // of the mode that runs
  std::string to_node, msg;  // the operands of "no"
  uint8_t nmmgr_node = 0;    // the operand of "nmmgr"
  std::string sconf;
  std::string packer_ext;    // the text after "conv="
  bool listmode = false;
  std::string filelist;
  std::string cur_year, cur_month, cur_day;
};

extern runstaterec runstate;

extern const char *const version_banner;
extern const char *const build_date;
extern const int build_number;

// Prints "** dbg: " lines and the other debug output only under --verbose.
void dbg(const std::string &line);
void dbg2(const std::string &line); // only under --verbose2
