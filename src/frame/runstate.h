// The run state: the command line as parsed, debug switches, today's date.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct runstaterec {
  int32_t node = 0;
  std::string user_file_name;
  bool verbose = false, verbose2 = false;
  bool seekhold = false, wait = false;
  bool nomode = false;
  std::string to_node, msg;
  bool nmmgr = false;
  uint8_t nmmgr_node = 0;
  bool buildcfg = false;
  std::string sconf;
  bool login = false, logout = false, ansdaemon = false;
  bool conv = false;
  std::string packer_ext;
  bool listmode = false;
  std::string filelist;
  std::string cur_year, cur_month, cur_day;
};

extern runstaterec runstate;

extern const char *const version_banner;
extern const char *const build_date;
extern const int build_number;

// Fills runstate from the arguments (program name excluded); ends the
// process on the usage errors.
void parseargs(const std::vector<std::string> &args);
void printusage();
// Prints "** dbg: " lines and the other debug output only under --verbose.
void dbg(const std::string &line);
void dbg2(const std::string &line); // only under --verbose2
