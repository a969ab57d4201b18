// descript.ion: one line per file, "name text", in the file's directory.
#pragma once
#include <string>

constexpr size_t desctextwidth = 767;

struct descrec {
  std::string name;
  std::string text; // at most 767 bytes, never a CR or LF
};

descrec getdesc(const std::string &path);
void appenddesc(const std::string &path, const descrec &rec);
// The link target after "@l" in the text, up to the next blank.
std::string desclink(const descrec &rec);
