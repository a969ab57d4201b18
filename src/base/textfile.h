// Text files: lines end at CR LF, a lone CR or a lone LF, Ctrl-Z ends the
// file; what stands after the last line end is a line too. Written lines
// end with CR LF.
#pragma once
#include <string>
#include <vector>

// The lines of a text, each cut to width bytes.
std::vector<std::string> textlines(const std::string &content, size_t width = 255);
// The lines of a file (fails through the crash handler when unreadable).
std::vector<std::string> readlines(const std::string &path, size_t width = 255);
// The lines, each ended by CR LF.
std::string crlftext(const std::vector<std::string> &lines);
// Creates or replaces the file with the lines, each ended by CR LF; a
// reader sees the old file or the new one, never a part.
void writelines(const std::string &path, const std::vector<std::string> &lines);
// The same, but a file that holds exactly these lines already is left as
// it is.
void updatelines(const std::string &path, const std::vector<std::string> &lines);
