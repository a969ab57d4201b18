#include "console/keyboard.h"
#include "console/cpbridge.h"
#include "console/keydecode.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "platform/threads.h"

#include <optional>
#include <string>

namespace {
// How long the bytes after an ESC may take to come: a terminal sends a
// key's sequence at once, a person types ESC and then something else.
constexpr uint32_t escwait_ms = 50;

struct keyboardstate {
  bool started = false;
  bool terminal = false;
  bool utf8 = false;
  std::optional<platform::rawmode> raw;
  std::string bytes;       // read, not yet taken as keys
  bool ended = false;      // standard input has nothing more
  bool partial = false;    // bytes starts a key that is not complete
  uint32_t partialsince = 0;
  bool aftercr = false;    // an LF right after CR ends the same line
  bool pending = false;    // an extended key's scan code is held
  uint8_t pendingscan = 0;
};
keyboardstate kb;

void start() {
  if (kb.started) return;
  kb.started = true;
  kb.terminal = platform::stdin_is_terminal();
  kb.utf8 = bridgedinput();
}

// A terminal is read only while this process is in its foreground: in the
// background a read or a mode change would stop it. Raw mode comes with
// the first look at the keys in the foreground.
bool mayread() {
  if (!kb.terminal) return true;
  if (!platform::stdin_in_foreground()) return false;
  if (!kb.raw) kb.raw.emplace();
  return true;
}

// What standard input holds now, without waiting; a few bytes suffice for
// the longest key.
void takeavailable() {
  if (!mayread()) return;
  while (!kb.ended && kb.bytes.size() < 64 && platform::input_ready(0)) {
    char buf[64];
    size_t n = platform::read_input(buf, sizeof buf);
    if (n == 0) kb.ended = true;
    kb.bytes.append(buf, n);
    if (n < sizeof buf) break;
  }
}

size_t pipekey(unsigned char b, keyevent &key) {
  if (b == '\r' || b == '\n') key = {13, 0};
  else if (b == 0) key = {0, 3};
  else key = {b, 0};
  return 1;
}

// The next key of the bytes read, not taken: its length; 0 for none yet.
size_t peekkey(keyevent &key) {
  if (kb.aftercr && !kb.bytes.empty() && kb.bytes[0] == '\n') {
    kb.bytes.erase(0, 1);
    kb.aftercr = false;
  }
  if (kb.bytes.empty()) return 0;
  // Enter is Enter whatever the terminal sends: CR in raw mode, LF for
  // keys typed ahead while a program had the terminal in its own mode.
  if (!kb.terminal || kb.bytes[0] == '\n') return pipekey(static_cast<unsigned char>(kb.bytes[0]), key);
  bool complete = kb.ended || (kb.partial && platform::millis() - kb.partialsince >= escwait_ms);
  size_t n = decodekey(kb.bytes, complete, kb.utf8, key);
  if (n == 0 && !kb.partial) {
    kb.partial = true;
    kb.partialsince = platform::millis();
  }
  return n;
}

void takekey(size_t n) {
  kb.aftercr = kb.bytes[0] == '\r';
  kb.bytes.erase(0, n);
  kb.partial = false;
}
} // namespace

bool keypressed() {
  start();
  if (kb.pending) return true;
  takeavailable();
  keyevent key;
  return peekkey(key) > 0;
}

unsigned char readkey() {
  start();
  if (kb.pending) {
    kb.pending = false;
    return kb.pendingscan;
  }
  for (;;) {
    takeavailable();
    keyevent key;
    if (size_t n = peekkey(key)) {
      takekey(n);
      if (key.ch == 0) {
        kb.pending = true;
        kb.pendingscan = key.scan;
      }
      return key.ch;
    }
    if (kb.ended) return 26;
    if (!mayread()) platform::sleep_ms(static_cast<int>(escwait_ms));
    else platform::input_ready(kb.partial ? static_cast<int>(escwait_ms) : -1);
  }
}

bool waitkey(int ms) {
  if (keypressed()) return true;
  if (inputended() || !mayread()) {
    platform::sleep_ms(ms);
    return false;
  }
  platform::input_ready(ms);
  return keypressed();
}

bool inputended() {
  if (keypressed()) return false;
  return kb.ended;
}

void beep() { platform::out("\a"); }

void stopkeyboard() {
  kb.raw.reset();
  kb.started = false;
}
