/*
 * Draws the prompt, edits one line key by key and hands the line out in pieces. nextword and
 * restofline read a new line through readline and editline only while typedline is empty; what
 * nextword leaves there serves the calls that follow. typedline has no lock, so these calls must
 * stay on one thread.
 */
#include "console/lineinput.h"
#include "base/strutil.h"
#include "console/colour.h"
#include "console/cpbridge.h"
#include "console/keyboard.h"

namespace {
// A notice posted by another thread is shown within one poll.
constexpr int poll_ms = 23;

noticehook notices;
std::string typedline;
} // namespace

void setnoticehook(noticehook hook) { notices = std::move(hook); }

void showprompt(const std::string &prompt) {
  setcolor(15);
  conout(prompt);
  setcolor(7);
  conout("> ");
}

std::string readline(const std::string &prompt) {
  // Raw key input before the prompt shows (again, after a program that
  // had the terminal): keys typed at the prompt are never cooked ones.
  keypressed();
  showprompt(prompt);
  // The prompt "node" leaves 73 characters: 4 + 2 for "> " + 73 makes 79 columns, so the cursor
  // does not reach the line's end.
  return editline(prompt, 77 - static_cast<int>(prompt.size()));
}

std::string editline(const std::string &prompt, int maxlen) {
  std::string typed;
  for (;;) {
    if (notices && notices()) {
      showprompt(prompt);
      conout(typed);
    }
    if (!keypressed()) {
      if (inputended()) break;
      waitkey(poll_ms);
      continue;
    }
    unsigned char key = readkey();
    bool extended = key == 0;
    if (extended) {
      // The scan code has to be fetched here, or the next round would take it for a typed
      // character: 72 (cursor up) would appear as "H".
      key = readkey();
      beep();
    }
    if (key == 8 && !typed.empty()) {
      conout("\b \b");
      typed.pop_back();
    }
    if (static_cast<int>(typed.size()) < maxlen) {
      if (!extended && key != 8 && key != 13) {
        conout(std::string(1, static_cast<char>(key)));
        typed += static_cast<char>(key);
      }
    } else {
      beep();
    }
    if (key == 13) break;
  }
  conoutln("");
  return typed;
}

std::string nextword(const std::string &prompt) {
  while (typedline.empty()) {
    typedline = cut(readline(prompt));
    if (typedline.empty() && inputended()) return {};
  }
  size_t blank = typedline.find(' ');
  std::string word = typedline.substr(0, blank);
  // The blank goes with the word: "no 5 hello" gives "no" and leaves "5 hello".
  typedline.erase(0, blank == std::string::npos ? std::string::npos : blank + 1);
  return word;
}

std::string restofline(const std::string &prompt) {
  if (typedline.empty()) typedline = cut(readline(prompt));
  return takerest();
}

std::string takerest() {
  std::string rest;
  rest.swap(typedline);
  return rest;
}

bool lineempty() { return typedline.empty(); }
