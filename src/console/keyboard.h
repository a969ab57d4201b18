// The console keyboard: standard input, in raw mode when it is a terminal.
// Only one thread reads keys.
//
// On a terminal a key is complete once its escape sequence or UTF-8
// character is (a lone ESC once no more bytes follow within a moment), and
// Enter is 13. When standard input is not a terminal its bytes are the
// keys as they come, a line end (LF, CR or CR LF) is Enter, and at the end
// of the input no key is ever waiting.
#pragma once

// True when a key can be read without waiting; never takes it.
bool keypressed();
// The next key, waiting for it. An extended key gives 0 and holds its scan
// code, which the next call returns at once. At the end of the input it
// returns 26 (Ctrl-Z, the old end-of-file character) instead of waiting
// for ever.
unsigned char readkey();
// Waits up to ms milliseconds for a key; true when one is waiting. At the
// end of the input it just waits.
bool waitkey(int ms);
// Standard input has ended and every key of it has been read.
bool inputended();
void beep();

// Raw mode starts with the first key test; stopkeyboard puts the terminal
// back (before a program that wants the terminal runs, for example), and
// the next key test switches again.
void stopkeyboard();
