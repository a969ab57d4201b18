/*
 * Splits the configuration text into lines and answers lookups by scanning them anew each time,
 * with no index kept. A section is found by its exact header line, and its body runs to the next
 * line that begins with "[". Key and list lookups share one walk over that body.
 */
#include "config/cfgfile.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "platform/dirs.h"
#include "platform/files.h"

namespace {
// Index of the first line after the header, or -1 without one.
long body_start(const cfgfile &cfg, const std::string &section) {
  // The result may equal the number of lines when the header comes last; the walk then visits
  // nothing.
  for (size_t i = 0; i < cfg.lines.size(); ++i)
    if (cfg.lines[i] == section) return static_cast<long>(i + 1);
  return -1;
}

// The lines of the section's body, with their index.
template <typename F> void each_body_line(const cfgfile &cfg, const std::string &section, F f) {
  // f gets the line and its index from 0, and returns false to end the walk early.
  long i = body_start(cfg, section);
  if (i < 0) return;
  for (size_t k = static_cast<size_t>(i); k < cfg.lines.size() && !cfg_isheader(cfg.lines[k]); ++k)
    if (!f(cfg.lines[k], k)) return;
}
} // namespace

cfgfile cfg_open(const std::string &path) { return cfg_fromtext(path, platform::read_whole(path)); }

cfgfile cfg_fromtext(const std::string &path, const std::string &text) {
  cfgfile cfg;
  cfg.path = platform::absolute_path(path); // the lines that name it say which file
  // Split without a width limit, so that an overlong line can be noticed before it is cut below.
  cfg.lines = textlines(text, std::string::npos);
  for (size_t i = 0; i < cfg.lines.size(); ++i)
    if (cfg.lines[i].size() > maxstr) {
      // Cutting a comment loses nothing: a commented-out long line is no fault.
      if (cfg_isentry(cfg.lines[i])) cfg.longlines.push_back(i + 1);
      cfg.lines[i] = cut(cfg.lines[i]);
    }
  return cfg;
}

std::string matchkey(const std::string &line, const std::string &key) {
  // "nodes=" without a value gives the same empty result as a line with another key.
  if (line.size() < key.size() || line.compare(0, key.size(), key) != 0) return {};
  return line.substr(key.size());
}

size_t cfg_valueline(const cfgfile &cfg, const std::string &key, const std::string &section) {
  size_t at = 0;
  each_body_line(cfg, section, [&](const std::string &line, size_t k) {
    // The walk goes on after a hit, so a later value replaces an earlier one, but an empty one
    // does not: "nodes=5" followed by "nodes=" still yields the first line.
    if (!matchkey(line, key).empty()) at = k + 1;
    return true;
  });
  return at;
}

std::string cfg_getvalue(const cfgfile &cfg, const std::string &key, const std::string &section) {
  size_t at = cfg_valueline(cfg, key, section);
  return at == 0 ? std::string() : matchkey(cfg.lines[at - 1], key);
}

std::string cfg_getitem(const cfgfile &cfg, const std::string &section, int n) {
  std::string found;
  int seen = 0;
  if (n < 1) return found;
  each_body_line(cfg, section, [&](const std::string &line, size_t) {
    // The entry test comes first, so blank lines and comments are not counted: of "a", ";b", "c",
    // entry 2 is "c".
    if (cfg_isentry(line) && ++seen == n) {
      found = line;
      return false;
    }
    return true;
  });
  return found;
}

int cfg_countitems(const cfgfile &cfg, const std::string &section) {
  int seen = 0;
  each_body_line(cfg, section, [&](const std::string &line, size_t) {
    if (cfg_isentry(line)) ++seen;
    return true;
  });
  return seen;
}
