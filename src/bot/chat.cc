#include "bot/chat.h"
#include "base/random.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "platform/clock.h"

#include <algorithm>

namespace {
int piececount(const std::string &s, char sep) {
  return 1 + static_cast<int>(std::count(s.begin(), s.end(), sep));
}

std::string nthpiece(int n, const std::string &s, char sep) {
  if (n < 1) return {};
  size_t start = 0;
  for (int k = 1; k < n; ++k) {
    size_t at = s.find(sep, start);
    if (at == std::string::npos) return {};
    start = at + 1;
  }
  if (start >= s.size()) return {};
  size_t end = s.find(sep, start + 1);
  return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The reply group of the earliest word that one of its triggers matches;
// -1 for none. An empty word (a trailing blank) meets no trigger, not even
// the empty field of a list entry that ends in a backslash.
int replygroup(const std::string &text) {
  const auto &groups = settings.dtwords;
  for (int w = 1; w <= blankcount(text); ++w) {
    std::string word = lowercase(blankword(w, text));
    if (word.empty()) continue;
    for (size_t i = 0; i < groups.size(); ++i)
      for (int k = 1; k <= fieldcount(groups[i]); ++k)
        if (lowercase(nthfield(k, groups[i])) == word) return static_cast<int>(i);
  }
  return -1;
}
} // namespace

int fieldcount(const std::string &entry) { return piececount(entry, '\\'); }
std::string nthfield(int n, const std::string &entry) { return nthpiece(n, entry, '\\'); }
int blankcount(const std::string &text) { return piececount(text, ' '); }
std::string blankword(int n, const std::string &text) { return nthpiece(n, text, ' '); }

std::string dudereply(const std::string &text) {
  seedrandom(platform::millis());
  int group = replygroup(text);
  if (group >= 0) {
    const auto &phrases = settings.dtphrases;
    std::string entry = static_cast<size_t>(group) < phrases.size() ? phrases[static_cast<size_t>(group)] : "";
    // The last alternative is never chosen: an entry ends in a backslash
    // to offer all it names.
    return nthfield(drawrandom(fieldcount(entry) - 1) + 1, entry);
  }
  const auto &remarks = settings.dtrandom;
  if (remarks.empty()) return {};
  return remarks[static_cast<size_t>(drawrandom(static_cast<int>(remarks.size())))];
}
