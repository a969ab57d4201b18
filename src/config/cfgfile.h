// The sectioned configuration file: read once into memory, looked up by
// section header, key and list position.
#pragma once
#include <string>

void cfg_open(const std::string &path);
void cfg_close();
// Value of key (with its "=") in section (with its brackets); the last
// non-empty occurrence wins; empty when absent.
std::string cfg_getvalue(const std::string &key, const std::string &section);
// Entry n (from 1) of a list section; empty when there is none.
std::string cfg_getitem(const std::string &section, int n);
int cfg_countitems(const std::string &section);
// The rest of line after key when line begins with key, else empty.
std::string matchkey(const std::string &line, const std::string &key);
// Yes/no convention: only the exact text "yes" is yes.
inline bool cfg_yes(const std::string &v) { return v == "yes"; }
