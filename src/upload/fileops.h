// Copies and moves of uploads. They carry the file's descript.ion line
// along, and the destination is only ever replaced by a complete copy.
#pragma once
#include <string>

void copy(const std::string &src, const std::string &dst);
// A copy without its description.
void copy2(const std::string &src, const std::string &dst);
// The bytes alone, as copy2 copies them, without its debug line: for
// Kelvra's own working copies.
void copyfile(const std::string &src, const std::string &dst);
// The source is removed only once the destination holds all its bytes.
void move(const std::string &src, const std::string &dst);
// dst replaced by src in one step, src gone: a rename, or across file
// systems a complete copy put in place. dst keeps its permissions; no
// description moves.
void replacewith(const std::string &dst, const std::string &src);
// src put at dst only where no file of that name is, src gone: false when
// one is, and then nothing has changed. No description moves.
bool placenew(const std::string &src, const std::string &dst);
