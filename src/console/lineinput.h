// Prompts, the line editor and the typed-line buffer from which the
// console takes its command words and texts. Console thread only.
#pragma once
#include <functional>
#include <string>

// While editline waits for a key it calls the hook at every poll. The hook
// shows whatever other threads have posted and returns true when it wrote
// something; the prompt and the characters typed so far are then drawn
// again, so typing goes on where it was. No hook: nothing is shown.
using noticehook = std::function<bool()>;
void setnoticehook(noticehook hook);

// Colour 15, the prompt, colour 7, "> ".
void showprompt(const std::string &prompt);
// The prompt, then a line of at most 77 - its length characters, so that
// prompt and input fit one 80-column line.
std::string readline(const std::string &prompt);
// Takes keys until Enter and returns what was typed: Backspace takes back
// a character, an extended key beeps and is dropped, and once maxlen
// characters stand every further key but Backspace beeps and is not taken.
// At the end of the input it returns at once with what there is.
std::string editline(const std::string &prompt, int maxlen);

// The buffer's next word and the one blank after it; a line is read first
// while the buffer is empty (an empty line is asked for again).
std::string nextword(const std::string &prompt);
// The whole buffer, after reading one line when it is empty.
std::string restofline(const std::string &prompt);
// The whole buffer, without reading.
std::string takerest();
bool lineempty();
// At the end of the input nextword and restofline give the empty string
// at once; a caller ends when inputended() (console/keyboard.h) says so.
