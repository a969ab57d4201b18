#include "config/settings.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/cfgcheck.h"
#include "config/cfgfile.h"
#include "platform/files.h"
#include "platform/failure.h"

settingsrec settings;

const archdef &archdefn(int i) {
  if (i < 1 || static_cast<size_t>(i) > settings.archdefs.size()) platform::fail_code(201); // range check
  return settings.archdefs[static_cast<size_t>(i - 1)];
}

std::string uploaddir() { return runstate.user_file_dir.empty() ? settings.s_updir : runstate.user_file_dir; }

std::string configpath() { return runstate.sconf.empty() ? std::string("sconf") : runstate.sconf; }

uint8_t hexbyte(char hi, char lo) {
  static const std::string digits = "0123456789abcdef";
  auto value = [](char c) {
    size_t p = digits.find(c);
    return p == std::string::npos ? 16u : static_cast<unsigned>(p);
  };
  return static_cast<uint8_t>((16 * value(hi) + value(lo)) % 256);
}

// A colon is an ordinary character in a POSIX name; a backslash still
// marks a name that a board script wrote as a path.
bool haspath(const std::string &s) { return s.find(platform::pathsep) != std::string::npos; }
