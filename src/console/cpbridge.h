// The console in code page 850. On a terminal whose locale is UTF-8 the
// bytes >= 0x80 written to it are shown as their CP850 characters, and the
// UTF-8 characters typed at it become CP850 bytes ('?' where CP850 has
// none); another terminal gets the letters its character set has and '?'
// for the rest (base/callertext.h). Pipes and files get and give the
// bytes unchanged.
#pragma once
#include "base/codepage.h"

#include <cstddef>
#include <string>

bool bridgedoutput(); // standard output is a UTF-8 terminal
bool bridgedinput();  // standard input is a UTF-8 terminal

void conout(const std::string &cp850);
void conoutln(const std::string &cp850);
// Text from the board's users (messages, names) with every control byte
// shown as '?': it must not steer the SysOp's terminal.
std::string printable(const std::string &text);
// The title bar's frame: the bytes 0xDE and 0xDD are the half blocks of
// the PC's graphic set, every other byte its CP850 character.
void conoutframe(const std::string &bytes);
std::string framechars(const std::string &bytes); // as conoutframe shows them

// The CP850 byte of one typed UTF-8 character; '?' for anything else.
unsigned char typedbyte(const std::string &utf8char);
