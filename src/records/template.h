// Placeholder expansion of letter and comment lines, and the built-in letters.
#pragma once
#include <string>
#include <vector>

extern std::string notifyname; // the bare name of the file the next notice reports

// "\n" to 12 blanks, %u, %d, %v, %f, then %z by zdir; first occurrence each.
std::string expandtpl(const std::string &line, const std::string &zdir);
// Installs vfoundtpl, smovetpl and scorrtpl into settings.
void installtemplates();
