// The sectioned configuration file: read once into memory, looked up by
// section header, key and list position.
#pragma once
#include <string>
#include <vector>

struct cfgfile {
  std::string path;
  std::vector<std::string> lines; // each cut to 255 bytes, as the reader takes them
  std::vector<size_t> longlines;  // numbers (from 1) of read lines (no comments) that were longer
};

cfgfile cfg_open(const std::string &path);
// The same of the content read from path already.
cfgfile cfg_fromtext(const std::string &path, const std::string &text);
// Value of key (with its "=") in section (with its brackets); the last
// non-empty occurrence wins; empty when absent.
std::string cfg_getvalue(const cfgfile &cfg, const std::string &key, const std::string &section);
// The number (from 1) of the line that cfg_getvalue takes its value from;
// 0 when it has none.
size_t cfg_valueline(const cfgfile &cfg, const std::string &key, const std::string &section);
// Entry n (from 1) of a list section; empty when there is none.
std::string cfg_getitem(const cfgfile &cfg, const std::string &section, int n);
int cfg_countitems(const cfgfile &cfg, const std::string &section);
// The rest of line after key when line begins with key, else empty.
std::string matchkey(const std::string &line, const std::string &key);
// Yes/no convention: only the exact text "yes" is yes.
inline bool cfg_yes(const std::string &v) { return v == "yes"; }
// Whether the line opens a section or ends one: it begins with "[".
inline bool cfg_isheader(const std::string &line) { return !line.empty() && line[0] == '['; }
// Whether the line is read at all: neither empty nor a comment.
inline bool cfg_isentry(const std::string &line) { return !line.empty() && line[0] != ';'; }
