// What a caller chose (an upload's name, its description, the text of a
// node message) turned into text for the place it goes: one way for a
// terminal, one for files others read. The bytes are code page 850.
#pragma once
#include <string>

// The text with every C0 control and DEL shown as '?', the letters kept:
// such bytes must not steer a screen.
std::string nocontrols(const std::string &cp850);
// Text for standard output in the terminal's character set: on a UTF-8
// terminal the CP850 characters, on another terminal the ISO 8859-1 byte
// where that locale has the letter and '?' for every other byte >= 0x80
// (the C1 controls among them). Pipes and files get the bytes unchanged.
std::string terminalcharset(const std::string &cp850);
// A caller's bytes as standard output may show them: nocontrols, then
// terminalcharset.
std::string screentext(const std::string &cp850);
// A line that may hold a caller's bytes (its own text plain ASCII) onto
// standard output, as screentext shows it.
void screenln(const std::string &line);

// A caller's bytes as a letter, a result file or descript.ion holds them:
// each control byte as the escape \t, \n, \r or \xNN, everything else as
// it is. backslashes doubles each '\' too, for a reader that turns the
// escapes back (the verdict log).
std::string filetext(const std::string &bytes, bool backslashes = false);
