// The program's modes, one row each: the word that asks for it, how it
// takes its operands, its lines of the usage text, its entry and what the
// lower layers are told of it. A new mode is a row here plus its own code.
#pragma once
#include "base/runstate.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// A word of the command line: a mode's or an option's.
struct wordrow {
  const char *word;
  bool prefix;       // the argument begins with the word, its operand the rest ("conv=ZIP")
  const char *usage; // how the usage text writes it; none for a word it does not show
  const char *help;  // its text there; a '\n' continues it on a line of its own
  // Stores what the word gives into the run state: rest is the text after
  // a prefix word; i is the word's index and may be moved past operands
  // the word takes. Ends the process with the word's usage line when they
  // are wrong.
  void (*take)(const std::vector<std::string> &args, size_t &i, const std::string &rest);
};

struct moderow {
  wordrow w; // word null: the upload check, run when no mode word is given
  void (*run)(); // ends the process
  modetraits traits;
};

// In order of precedence: the first mode given runs; the last row, the
// upload check, runs when none is.
extern const std::span<const moderow> modes;

// The modes whose code lives at the top of the program; the others are
// declared with their code. Each ends the process.
[[noreturn]] void mode_login();
[[noreturn]] void mode_logout();
[[noreturn]] void mode_no();
[[noreturn]] void mode_buildcfg();
[[noreturn]] void mode_dupeindex();
[[noreturn]] void mode_rescan();
[[noreturn]] void mode_ask();
