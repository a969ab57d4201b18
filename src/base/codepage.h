// Code page 850, the board's character set, and UTF-8, the character set
// of this system's sources and of most Linux terminals.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The CP850 bytes of a UTF-8 text. ASCII stays as it is; a character CP850
// lacks, and a byte that is not valid UTF-8, becomes '?'.
std::string tocp850(const std::string &utf8);
// The UTF-8 text of CP850 bytes.
std::string fromcp850(const std::string &cp850);
// The Unicode character of a CP850 byte.
uint32_t cp850char(unsigned char byte);
// The bytes of the UTF-8 character that starts with lead; 1 for a byte
// that starts none.
size_t utf8length(unsigned char lead);
// c as UTF-8.
std::string utf8of(uint32_t ch);
