/*
 * Apart from the check for a readable file, these helpers turn strings into new strings or numbers
 * and keep no state between calls. They work byte by byte: a word is a run of bytes above 32, so
 * control characters separate words as blanks do.
 */
#include "base/strutil.h"
#include "platform/files.h"

std::string cut(const std::string &s, size_t width) {
  return s.size() > width ? s.substr(0, width) : s;
}

bool fileexists(const std::string &path) { return platform::can_read(path); }

std::string lowercase(const std::string &s) {
  std::string r = s;
  // Only A to Z change; accented letters above 127 keep their case.
  for (char &c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string replacestr(const std::string &pattern, const std::string &text,
                       const std::string &replacement, size_t width) {
  // This return and the one for a pattern not found give text back uncut, even when it is longer
  // than width.
  if (pattern.size() > text.size()) return text;
  size_t at = text.find(pattern);
  if (at == std::string::npos) return text;
  return cut(text.substr(0, at) + replacement + text.substr(at + pattern.size()), width);
}

std::string stripext(const std::string &name) {
  size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".profile" stays whole, while "a.tar.gz" becomes "a.tar".
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

namespace {
// Without the cast, bytes above 127 would be negative where char is signed and would count as
// blanks.
bool above_blank(char c) { return static_cast<unsigned char>(c) > 32; }
} // namespace

std::string secondword(const std::string &line) {
  // The first byte belongs to the first word whatever it is, so " a b" gives "b".
  size_t i = 1;
  while (i < line.size() && above_blank(line[i])) ++i;
  while (i < line.size() && !above_blank(line[i])) ++i;
  size_t start = i;
  while (i < line.size() && above_blank(line[i])) ++i;
  return start < line.size() ? line.substr(start, i - start) : std::string();
}

std::string nthword(const std::string &text, int n) {
  size_t start = 0;
  for (int k = 1;; ++k) {
    if (start >= text.size()) return {};
    size_t end = start + 1;
    while (end < text.size() && above_blank(text[end])) ++end;
    if (k >= n) return text.substr(start, end - start);
    // Skips exactly one separator; a further one becomes the first byte of the next word, so word
    // 2 of "a  b" is " b".
    start = end + 1;
  }
}

std::string dirpart(const std::string &path) {
  size_t sep = path.rfind(platform::pathsep);
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string namepart(const std::string &path) {
  size_t sep = path.rfind(platform::pathsep);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

bool strtoint(const std::string &s, int32_t &value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size()) return false;
  uint64_t v = 0;
  if (s[i] == '$') {
    ++i;
    if (i >= s.size()) return false;
    int significant = 0;
    for (; i < s.size(); ++i) {
      char c = s[i];
      int d = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      // Leading zeros are not counted: "$0000000001" is still 1.
      if (v != 0 || d != 0) ++significant;
      if (significant > 8) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
    uint32_t bits = static_cast<uint32_t>(v);
    // Unsigned negation wraps, so "-$1" becomes FFFFFFFF and is stored as -1, as "$FFFFFFFF" is.
    if (neg) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
  }
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    // Tested after each digit, so v cannot overflow; "-2147483648" is refused as well.
    if (v > 2147483647u) return false;
  }
  value = neg ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
  return true;
}

std::string shellquote(const std::string &value) {
  bool plain = true;
  for (char c : value) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::string("_./:@%+=,-").find(c) != std::string::npos;
    if (!ok) plain = false;
  }
  if (plain) return value;
  std::string q = "'";
  for (char c : value) {
    // Closes the quotes, adds an escaped quote and opens them again.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

std::string inttostr(long long v) { return std::to_string(v); }
