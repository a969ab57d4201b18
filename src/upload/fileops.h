// Copies and moves of uploads. They carry the file's descript.ion line
// along, and the destination is only ever replaced by a complete copy.
#pragma once
#include <string>

void copy(const std::string &src, const std::string &dst);
// A copy without its description.
void copy2(const std::string &src, const std::string &dst);
// The source is removed only once the destination holds all its bytes.
void move(const std::string &src, const std::string &dst);
