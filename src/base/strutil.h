// The shared string and file-name helpers. Strings are bytes (code page 850).
#pragma once
#include <cstdint>
#include <string>

constexpr size_t maxstr = 255;

// s cut to its first width bytes.
std::string cut(const std::string &s, size_t width = maxstr);

bool fileexists(const std::string &path);
std::string lowercase(const std::string &s);
// The first occurrence of pattern replaced, the result cut to width.
std::string replacestr(const std::string &pattern, const std::string &text,
                       const std::string &replacement, size_t width = maxstr);
std::string stripext(const std::string &name);
std::string secondword(const std::string &line);
std::string nthword(const std::string &text, int n);

// A path split at its last separator: the directory with its trailing
// separator (empty when there is none) and the name after it.
std::string dirpart(const std::string &path);
std::string namepart(const std::string &path);

// The integer conversion of configuration values: leading blanks, an
// optional sign, "$" and up to eight hexadecimal digits or decimal digits
// up to 2147483647, nothing after them. False for anything else.
bool strtoint(const std::string &s, int32_t &value);

// The value quoted for the command processor when it holds a byte outside
// the plain set A-Za-z0-9_./:@%+=,- (inner ' as '\'').
std::string shellquote(const std::string &value);

std::string inttostr(long long v);
