/*
 * Turns code page 850 bytes into text for a screen or a file. For a screen, control bytes become
 * '?' and high bytes are then mapped to the terminal's character set; for a file, control bytes
 * become escapes and high bytes stay as they are.
 */
#include "base/callertext.h"
#include "base/codepage.h"
#include "base/strutil.h"
#include "platform/console.h"
#include "platform/terminal.h"

#include <algorithm>

namespace {
enum class charset { utf8, latin1, other };

charset terminalset() {
  std::string set = lowercase(platform::locale_codeset());
  if (set == "utf-8" || set == "utf8") return charset::utf8;
  if (set == "iso-8859-1" || set == "iso8859-1" || set == "iso88591") return charset::latin1;
  return charset::other;
}

bool iscontrol(unsigned char c) { return c < 0x20 || c == 0x7f; }
} // namespace

std::string nocontrols(const std::string &cp850) {
  std::string out = cp850;
  for (char &c : out)
    if (iscontrol(static_cast<unsigned char>(c))) c = '?';
  return out;
}

std::string terminalcharset(const std::string &cp850) {
  // ASCII is the same in every character set: no need to ask what
  // standard output is (a system call a line).
  bool plain = std::all_of(cp850.begin(), cp850.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain || !platform::stdout_is_terminal()) return cp850;
  charset set = terminalset();
  if (set == charset::utf8) return fromcp850(cp850);
  std::string out = cp850;
  for (char &c : out) {
    // Plain char may be signed: without the cast a high byte could be negative and pass for ASCII
    // below.
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) continue;
    uint32_t ch = cp850char(b);
    // On ISO 8859-1, byte 0x82 is U+00E9 and becomes 0xe9, while 0xc4, a line-drawing character
    // (U+2500), becomes '?'.
    c = set == charset::latin1 && ch >= 0xa0 && ch <= 0xff ? static_cast<char>(ch) : '?';
  }
  return out;
}

std::string screentext(const std::string &cp850) { return terminalcharset(nocontrols(cp850)); }

void screenln(const std::string &line) { platform::outln(screentext(line)); }

std::string filetext(const std::string &bytes, bool backslashes) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    // Doubling keeps a typed backslash and t apart from a real tab, which becomes \t.
    if (c == '\\' && backslashes) out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (iscontrol(c)) out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    else out += static_cast<char>(c);
  }
  return out;
}
