/*
 * Converts between the program's CP850 bytes and the terminal's characters. Output and input are
 * tested separately, since either may be redirected while the other stays a terminal.
 */
#include "console/cpbridge.h"
#include "base/callertext.h"
#include "base/codepage.h"
#include "base/strutil.h"
#include "platform/console.h"
#include "platform/terminal.h"

namespace {
bool utf8locale() {
  std::string set = lowercase(platform::locale_codeset());
  return set == "utf-8" || set == "utf8";
}
} // namespace

bool bridgedoutput() { return platform::stdout_is_terminal() && utf8locale(); }
bool bridgedinput() { return platform::stdin_is_terminal() && utf8locale(); }

std::string printable(const std::string &text) { return nocontrols(text); }

void conout(const std::string &cp850) { platform::out(terminalcharset(cp850)); }
void conoutln(const std::string &cp850) { conout(cp850 + "\n"); }

std::string framechars(const std::string &bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    // In CP850 proper these two codes are an accented letter and a broken bar, so the table lookup
    // would spoil the frame.
    if (b == 0xDE) out += utf8of(0x2590);      // right half block
    else if (b == 0xDD) out += utf8of(0x258C); // left half block
    else out += utf8of(cp850char(b));
  }
  return out;
}

void conoutframe(const std::string &bytes) { platform::out(bridgedoutput() ? framechars(bytes) : bytes); }

unsigned char typedbyte(const std::string &utf8char) {
  std::string b = tocp850(utf8char);
  // A result of zero or several bytes is no single key and gives '?'.
  return b.size() == 1 ? static_cast<unsigned char>(b[0]) : '?';
}
