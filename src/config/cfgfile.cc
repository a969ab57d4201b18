#include "config/cfgfile.h"
#include "base/textfile.h"

namespace {
// Index of the first line after the header, or -1 without one.
long body_start(const cfgfile &cfg, const std::string &section) {
  for (size_t i = 0; i < cfg.lines.size(); ++i)
    if (cfg.lines[i] == section) return static_cast<long>(i + 1);
  return -1;
}

bool ends_body(const std::string &line) { return !line.empty() && line[0] == '['; }
bool is_entry(const std::string &line) { return !line.empty() && line[0] != ';'; }

// The lines of the section's body.
template <typename F> void each_body_line(const cfgfile &cfg, const std::string &section, F f) {
  long i = body_start(cfg, section);
  if (i < 0) return;
  for (size_t k = static_cast<size_t>(i); k < cfg.lines.size() && !ends_body(cfg.lines[k]); ++k)
    if (!f(cfg.lines[k])) return;
}
} // namespace

cfgfile cfg_open(const std::string &path) { return {readlines(path)}; }

std::string matchkey(const std::string &line, const std::string &key) {
  if (line.size() < key.size() || line.compare(0, key.size(), key) != 0) return {};
  return line.substr(key.size());
}

std::string cfg_getvalue(const cfgfile &cfg, const std::string &key, const std::string &section) {
  std::string answer;
  each_body_line(cfg, section, [&](const std::string &line) {
    std::string v = matchkey(line, key);
    if (!v.empty()) answer = v;
    return true;
  });
  return answer;
}

std::string cfg_getitem(const cfgfile &cfg, const std::string &section, int n) {
  std::string found;
  int seen = 0;
  if (n < 1) return found;
  each_body_line(cfg, section, [&](const std::string &line) {
    if (is_entry(line) && ++seen == n) {
      found = line;
      return false;
    }
    return true;
  });
  return found;
}

int cfg_countitems(const cfgfile &cfg, const std::string &section) {
  int seen = 0;
  each_body_line(cfg, section, [&](const std::string &line) {
    if (is_entry(line)) ++seen;
    return true;
  });
  return seen;
}
