// Placeholder expansion of letter and comment lines, and the built-in letters.
#pragma once
#include <string>
#include <vector>

// "\n" to 12 blanks, %u, %d, %v, %f (the bare name of the file a letter
// reports), %z by zdir, then %s by found (what the virus scanner reported,
// empty where it reported nothing); first occurrence each.
std::string expandtpl(const std::string &line, const std::string &zdir, const std::string &file,
                      const std::string &found = "");
// Installs vfoundtpl, smovetpl and scorrtpl into settings.
void installtemplates();
