/*
 * Holds the configuration's lines against the names the reader knows and reports what does not
 * fit. The layout check walks the file once, judges each header, and hands the key lines of
 * accepted sections to a second check, which looks for the likeliest slip. Findings end in
 * cfg_error or cfg_warning, which share file-wide counters and sets of texts already reported;
 * nothing here resets them. The known names must be complete before the layout check runs, since a
 * key not yet looked up would count as unknown.
 */
#include "config/cfgcheck.h"
#include "base/stop.h"
#include "base/strutil.h"

#include <algorithm>
#include <atomic>

namespace {
bool collecting = false;
int errors = 0, warnings = 0;
std::set<std::string> warned;
std::set<std::vector<std::string>> reported;

// Levenshtein distance kept in a single row: after round i, row[j] is the distance between the
// first i bytes of a and the first j of b. "tmpdr=" against "tmpdir=" gives 1.
size_t editdistance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal.
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string trim(const std::string &s) {
  // A string of blanks alone makes both searches return npos, so testing the first is enough.
  size_t a = s.find_first_not_of(" \t"), z = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, z - a + 1);
}

// Supplies the end of the sentence, full stop included, so callers append it last.
std::string nearesthint(const std::string &name, const std::vector<std::string> &known) {
  std::string n = cfg_nearest(name, known);
  return n.empty() ? std::string(".") : "; nearest known: " + n + ".";
}

std::vector<std::string> allkeys(const cfgknown &k) {
  std::vector<std::string> v;
  for (auto &[section, keys] : k.keys) v.insert(v.end(), keys.begin(), keys.end());
  return v;
}

std::vector<std::string> allsections(const cfgknown &k) {
  std::vector<std::string> v(k.lists.begin(), k.lists.end());
  for (auto &[section, keys] : k.keys) v.push_back(section);
  return v;
}

// The section a known key belongs in, or empty.
std::string sectionof(const cfgknown &k, const std::string &key) {
  for (auto &[section, keys] : k.keys)
    if (keys.count(key)) return section;
  return {};
}

// n counts from 1, and section must be one of known.keys, or the at() below throws.
void checkkeyline(const cfgfile &cfg, const cfgknown &known, const std::string &section, size_t n) {
  const std::string &line = cfg.lines[n - 1];
  std::string where = cfg_where(cfg, n);
  size_t eq = line.find('=');
  if (eq == std::string::npos) {
    cfg_warning(where + "\"" + line + "\" in " + section + " is no key=value line; ignored.");
    return;
  }
  std::string key = line.substr(0, eq + 1);
  const std::set<std::string> &here = known.keys.at(section);
  if (here.count(key)) return;
  std::string bare = trim(line.substr(0, eq)) + "=";
  // For "tmpdir = /x" key is "tmpdir =" and bare is "tmpdir=": the name is known once its blanks
  // are gone, so the blank gets the blame and not the spelling.
  if (bare != key && (here.count(bare) || !sectionof(known, bare).empty())) {
    cfg_warning(where + "\"" + line + "\": no blank may stand before a key or around its \"=\"; ignored" +
                nearesthint(bare, allkeys(known)));
    return;
  }
  std::string home = sectionof(known, key);
  if (!home.empty()) {
    cfg_warning(where + key + " belongs in " + home + ", not in " + section + "; ignored.");
    return;
  }
  cfg_warning(where + "unknown key " + key + " in " + section + "; ignored" + nearesthint(key, allkeys(known)));
}
} // namespace

void cfg_collect(bool on) { collecting = on; }
int cfg_errorcount() { return errors; }
int cfg_warningcount() { return warnings; }

// Returns only in a checking run, so callers must be able to go on after it with whatever value
// they have.
void cfg_error(const std::vector<std::string> &lines) {
  // Both read passes may find one fault (a file that is no configuration):
  // a checking run counts it once.
  if (collecting && !reported.insert(lines).second) return;
  ++errors;
  for (const std::string &l : lines) problemline(l);
  if (!collecting) quit(exit_configerror);
}

void cfg_warning(const std::string &line) {
  // The text usually names its line, so the same slip on two lines still warns twice, while a
  // second reading of an unchanged file adds nothing.
  if (!warned.insert(line).second) return;
  ++warnings;
  problemline(line);
}

std::string cfg_where(const cfgfile &cfg, size_t n) {
  return n == 0 ? cfg.path + ": " : cfg.path + ":" + inttostr(static_cast<long long>(n)) + ": ";
}

std::string cfg_nearest(const std::string &name, const std::vector<std::string> &known) {
  std::string best;
  size_t bestd = std::string::npos;
  for (const std::string &k : known) {
    size_t d = editdistance(lowercase(name), lowercase(k));
    // Strictly less, so on a tie the earlier name in known stays.
    if (d < bestd) {
      bestd = d;
      best = k;
    }
  }
  return best;
}

std::string cfg_lookalike(const cfgfile &cfg, const std::string &key, const std::string &section) {
  bool in = false;
  for (size_t i = 0; i < cfg.lines.size(); ++i) {
    const std::string &line = cfg.lines[i];
    if (cfg_isheader(line)) {
      in = line == section;
      continue;
    }
    size_t eq = line.find('=');
    if (!in || !cfg_isentry(line) || eq == std::string::npos) continue;
    std::string part = line.substr(0, eq + 1);
    // Only the line's part is lowercased, so key must come in lower case. For key "tmpdir=" the
    // line "Tmpdir =/x" becomes "tmpdir=" at distance 0 and is reported, while an exact "tmpdir="
    // is passed over.
    if (part != key && editdistance(lowercase(trim(line.substr(0, eq)) + "="), key) <= 2)
      return " (line " + inttostr(static_cast<long long>(i + 1)) + ": " + part + " is not read)";
  }
  return {};
}

void cfg_checklayout(const cfgfile &cfg, const cfgknown &known) {
  // These lines are already cut in cfg.lines; only their numbers still tell that they were longer.
  for (size_t n : cfg.longlines)
    cfg_error({cfg_where(cfg, n) + "longer than 255 characters; the reader would cut it. quitting."});
  std::set<std::string> seen;
  std::string section;
  bool anyheader = false, keys = false, skipping = false;
  for (size_t i = 0; i < cfg.lines.size(); ++i) {
    const std::string &line = cfg.lines[i];
    size_t n = i + 1;
    if (cfg_isheader(line)) {
      anyheader = true;
      // Assumed until the header proves known and new. It matters in a checking run, where
      // cfg_error returns: the lines under a refused header then bring no further warnings.
      skipping = true;
      keys = known.keys.count(line) > 0;
      if (!keys && !known.lists.count(line)) {
        std::string name = line.back() == ']' ? line : line + " (no closing bracket)";
        cfg_error({cfg_where(cfg, n) + "unknown section " + name + "; none of its lines is read" +
                   nearesthint(trim(line), allsections(known)) + " quitting."});
      } else if (!seen.insert(line).second) {
        // Lookups stop at the first header with this text, so a second body would be lost
        // silently.
        cfg_error({cfg_where(cfg, n) + line + " again: only the first " + line +
                   " is read, never the lines under this one. quitting."});
      } else {
        skipping = false;
        section = line;
      }
      continue;
    }
    if (!cfg_isentry(line)) continue;
    if (!anyheader) cfg_warning(cfg_where(cfg, n) + "\"" + line + "\" stands before the first section; ignored.");
    else if (!skipping && keys) checkkeyline(cfg, known, section, n); // list entries are taken whole
  }
}
