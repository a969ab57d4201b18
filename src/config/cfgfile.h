// The sectioned configuration file: read once into memory, looked up by
// section header, key and list position.
#pragma once
#include <string>
#include <vector>

struct cfgfile {
  std::vector<std::string> lines;
};

cfgfile cfg_open(const std::string &path);
// Value of key (with its "=") in section (with its brackets); the last
// non-empty occurrence wins; empty when absent.
std::string cfg_getvalue(const cfgfile &cfg, const std::string &key, const std::string &section);
// Entry n (from 1) of a list section; empty when there is none.
std::string cfg_getitem(const cfgfile &cfg, const std::string &section, int n);
int cfg_countitems(const cfgfile &cfg, const std::string &section);
// The rest of line after key when line begins with key, else empty.
std::string matchkey(const std::string &line, const std::string &key);
// Yes/no convention: only the exact text "yes" is yes.
inline bool cfg_yes(const std::string &v) { return v == "yes"; }
