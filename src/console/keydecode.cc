/*
 * Turns the bytes a terminal sends into one key per call of decodekey, which chooses by the first
 * byte: ESC goes to escapesequence, a byte from 0x80 up to utf8character when utf8 is set, and the
 * rest is settled on the spot. The path taken fills key and returns the bytes used, or returns 0
 * when more must come. No state is kept between calls, so an unfinished key has to be passed again
 * from its first byte.
 */
#include "console/keydecode.h"
#include "console/cpbridge.h"

namespace {
constexpr unsigned char esc = 0x1B;
constexpr size_t maxsequence = 32;

struct scanpair {
  int code; // final letter, or the number before "~"
  uint8_t plain, ctrl;
};

// ESC [ or ESC O followed by a letter (xterm, VT100).
const scanpair letterkeys[] = {
    {'A', 72, 141}, {'B', 80, 145}, {'C', 77, 116}, {'D', 75, 115}, {'H', 71, 119},
    {'F', 79, 117}, {'P', 59, 59},  {'Q', 60, 60},  {'R', 61, 61},  {'S', 62, 62},
};
// ESC [ number ~ (VT220, the Linux console).
const scanpair tildekeys[] = {
    {1, 71, 119},  {2, 82, 146},  {3, 83, 147},  {4, 79, 117},  {5, 73, 132},
    {6, 81, 118},  {7, 71, 119},  {8, 79, 117},  {11, 59, 59},  {12, 60, 60},
    {13, 61, 61},  {14, 62, 62},  {15, 63, 63},  {17, 64, 64},  {18, 65, 65},
    {19, 66, 66},  {20, 67, 67},  {21, 68, 68},  {23, 133, 133}, {24, 134, 134},
};

uint8_t lookup(const scanpair *table, size_t n, int code, bool ctrl) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].code == code) return ctrl ? table[i].ctrl : table[i].plain;
  return 0;
}

// "n;m": the key number n (default 1) and the modifier m, 1 plus the bits
// of Shift 1, Alt 2 and Ctrl 4.
uint8_t csiscan(const std::string &params, unsigned char final) {
  int number = 0, modifier = 0, *field = &number;
  bool anydigit = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      // The field stops growing once it reaches 1000, so it never exceeds 9999 and a long run of
      // digits cannot overflow the int.
      if (*field < 1000) *field = *field * 10 + (c - '0');
      anydigit = true;
    } else if (c == ';' && field == &number) {
      field = &modifier;
    } else {
      return 0;
    }
  }
  if (!anydigit) number = 1;
  // Modifier 5 is 1 plus Ctrl, so ESC [ 1;5 A gives 141 instead of 72; with 2 (Shift) the Ctrl bit
  // is clear and the plain code stands.
  bool ctrl = modifier > 1 && ((modifier - 1) & 4);
  if (final == '~') return lookup(tildekeys, std::size(tildekeys), number, ctrl);
  if (number != 1) return 0;
  return lookup(letterkeys, std::size(letterkeys), final, ctrl);
}

size_t extended(keyevent &key, uint8_t scan, size_t length) {
  key = {0, scan};
  return length;
}

size_t character(keyevent &key, unsigned char ch, size_t length) {
  key = {ch, 0};
  return length;
}

size_t escapesequence(const std::string &b, bool complete, keyevent &key) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() < 2) return complete ? character(key, esc, 1) : 0;
  unsigned char kind = at(1);
  if (kind == 'O') {
    if (b.size() < 3) return complete ? character(key, esc, 1) : 0;
    return extended(key, lookup(letterkeys, std::size(letterkeys), at(2), false), 3);
  }
  if (kind != '[') return character(key, esc, 1);
  if (b.size() >= 3 && at(2) == '[') { // the Linux console's F1 to F5
    if (b.size() < 4) return complete ? character(key, esc, 1) : 0;
    unsigned char f = at(3);
    return extended(key, f >= 'A' && f <= 'E' ? static_cast<uint8_t>(59 + f - 'A') : 0, 4);
  }
  size_t i = 2;
  while (i < b.size() && i < maxsequence && at(i) >= 0x20 && at(i) <= 0x3F) ++i;
  // Without this limit a sequence with no final letter would keep asking for more bytes; its first
  // 32 are dropped as one unknown key.
  if (i >= maxsequence) return extended(key, 0, i);
  if (i >= b.size()) return complete ? character(key, esc, 1) : 0;
  // The byte that broke the sequence is not counted, so it starts the next key.
  if (at(i) < 0x40 || at(i) > 0x7E) return extended(key, 0, i); // broken off
  // For ESC [ 3;5 ~ i is 5, the parameters are "3;5" and 6 bytes are used; the scan code is 147.
  return extended(key, csiscan(b.substr(2, i - 2), at(i)), i + 1);
}

size_t utf8character(const std::string &b, bool complete, keyevent &key) {
  size_t need = utf8length(static_cast<unsigned char>(b[0]));
  size_t n = 1;
  while (n < need && n < b.size() && (static_cast<unsigned char>(b[n]) & 0xC0) == 0x80) ++n;
  // A character cut short by a byte that cannot continue it is taken at once, since waiting would
  // not complete it.
  if (n < need && n == b.size() && !complete) return 0;
  return character(key, typedbyte(b.substr(0, n)), n);
}
} // namespace

size_t decodekey(const std::string &bytes, bool complete, bool utf8, keyevent &key) {
  if (bytes.empty()) return 0;
  auto first = static_cast<unsigned char>(bytes[0]);
  if (first == esc) return escapesequence(bytes, complete, key);
  if (first == 127) return character(key, 8, 1);
  if (first == 0) return extended(key, 3, 1);
  if (first >= 0x80 && utf8) return utf8character(bytes, complete, key);
  return character(key, first, 1);
}
