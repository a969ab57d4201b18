// Keys as the PC keyboard gives them, from the bytes a terminal sends:
// the escape sequences of the cursor block, the function keys and their
// Ctrl forms become extended keys with the PC's scan codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct keyevent {
  unsigned char ch = 0; // 0 for an extended key
  uint8_t scan = 0;     // its scan code; 0 for a sequence we do not know
};

// The first key of the bytes: their number, or 0 while they only start a
// key (more bytes belong to it). With complete set no more bytes come in
// time and what is there is taken as it stands, so a lone ESC is the
// Escape key. DEL is Backspace (8), NUL the extended key 3 (Ctrl-@). With
// utf8 a multi-byte character is one key, its CP850 byte.
size_t decodekey(const std::string &bytes, bool complete, bool utf8, keyevent &key);
