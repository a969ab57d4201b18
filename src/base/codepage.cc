/*
 * Converts text between UTF-8 and CP850 through a single table of the upper 128 characters,
 * indexed by byte in one direction and searched by character in the other. Bytes below 0x80 are
 * the same in both and skip the table. On the way to CP850, malformed input and characters the
 * table lacks both end up as '?'.
 */
#include "base/codepage.h"

namespace {
// Bytes 0x80 to 0xFF.
const uint16_t upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// One character at s[i]; i moves past it. 0xFFFD for a byte that does not
// start a well-formed sequence (overlong and surrogate forms included).
uint32_t nextchar(const std::string &s, size_t &i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i++);
  if (b < 0x80) return b;
  // utf8length gives 1 for a continuation byte and for leads that can start no valid sequence, so
  // more is 0 for these and they are rejected.
  int more = static_cast<int>(utf8length(b)) - 1;
  if (more == 0) return 0xFFFD;
  // Keeps the payload bits of the lead: the mask is 0x1F, 0x0F or 0x07 for one, two or three
  // following bytes.
  uint32_t c = b & (0x3F >> more);
  size_t start = i;
  for (int k = 0; k < more; ++k) {
    if (i >= s.size() || (byte(i) & 0xC0) != 0x80) {
      // Goes back to just after the lead, so a byte that does not belong to the sequence is read
      // again as a character: E2 41 becomes '?' and then 'A'.
      i = start;
      return 0xFFFD;
    }
    c = c << 6 | (byte(i++) & 0x3F);
  }
  // Two-byte forms need no test here, because utf8length already turns down the leads C0 and C1.
  bool overlong = (more == 2 && c < 0x800) || (more == 3 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  return c;
}
} // namespace

uint32_t cp850char(unsigned char byte) { return byte < 0x80 ? byte : upper[byte - 0x80]; }

// Judges by the lead byte alone; whether the following bytes exist is left to the caller.
size_t utf8length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

namespace {
// The CP850 byte of a Unicode character; '?' when it has none.
unsigned char cp850byte(uint32_t ch) {
  if (ch < 0x80) return static_cast<unsigned char>(ch);
  // The place in the table gives the byte: U+00E4 stands at index 4 and becomes 0x84. The marker
  // 0xFFFD is not in the table, so it falls through to '?'.
  for (int k = 0; k < 128; ++k)
    if (upper[k] == ch) return static_cast<unsigned char>(0x80 + k);
  return '?';
}
} // namespace

// Does not check for surrogates or values above 0x10FFFF. Characters from the CP850 table stay
// below 0x10000 and take at most three bytes.
std::string utf8of(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string tocp850(const std::string &utf8) {
  std::string out;
  // The loop has no step of its own: nextchar moves i by at least one byte even on malformed
  // input, so it ends.
  for (size_t i = 0; i < utf8.size();) out += static_cast<char>(cp850byte(nextchar(utf8, i)));
  return out;
}

std::string fromcp850(const std::string &cp850) {
  std::string out;
  for (unsigned char b : cp850) out += utf8of(cp850char(b));
  return out;
}
