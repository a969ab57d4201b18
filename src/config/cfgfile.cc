#include "config/cfgfile.h"
#include "frame/textfile.h"
#include "platform/files.h"

#include <vector>

namespace {
std::vector<std::string> cfg_lines;

// Index of the first line after the header, or -1 without one.
long body_start(const std::string &section) {
  for (size_t i = 0; i < cfg_lines.size(); ++i)
    if (cfg_lines[i] == section) return static_cast<long>(i + 1);
  return -1;
}

bool ends_body(const std::string &line) { return !line.empty() && line[0] == '['; }
bool is_entry(const std::string &line) { return !line.empty() && line[0] != ';'; }
} // namespace

void cfg_open(const std::string &path) { cfg_lines = readlines(path); }
void cfg_close() { cfg_lines.clear(); }

std::string matchkey(const std::string &line, const std::string &key) {
  if (line.size() < key.size() || line.compare(0, key.size(), key) != 0) return {};
  return line.substr(key.size());
}

std::string cfg_getvalue(const std::string &key, const std::string &section) {
  long i = body_start(section);
  if (i < 0) return {};
  std::string answer;
  for (size_t k = static_cast<size_t>(i); k < cfg_lines.size() && !ends_body(cfg_lines[k]); ++k) {
    std::string v = matchkey(cfg_lines[k], key);
    if (!v.empty()) answer = v;
  }
  return answer;
}

std::string cfg_getitem(const std::string &section, int n) {
  long i = body_start(section);
  if (i < 0 || n < 1) return {};
  int seen = 0;
  for (size_t k = static_cast<size_t>(i); k < cfg_lines.size() && !ends_body(cfg_lines[k]); ++k)
    if (is_entry(cfg_lines[k]) && ++seen == n) return cfg_lines[k];
  return {};
}

int cfg_countitems(const std::string &section) {
  long i = body_start(section);
  if (i < 0) return 0;
  int seen = 0;
  for (size_t k = static_cast<size_t>(i); k < cfg_lines.size() && !ends_body(cfg_lines[k]); ++k)
    if (is_entry(cfg_lines[k])) ++seen;
  return seen;
}
