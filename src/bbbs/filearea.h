// The board's lists of file areas, in bbsdir: filedirg.000 holds every
// area, filedirn.NNN the areas of node NNN, its first area the caller's
// hold directory. A line names one area: its name (the first word), its
// directory (the second word) and its access flags (what follows the
// first at sign). Lines are cut to 255 bytes, empty ones name nothing,
// and so does a line without a directory (not the root directory).
#pragma once
#include <string>
#include <vector>

struct filearea {
  std::string name;
  std::string dir;   // as the list spells it
  std::string flags; // after the first at sign; empty without one
};

// bbsdir/filedirg.000.
std::string arealistpath();
// bbsdir/filedirn.NNN: the node's number with at least three digits.
std::string nodearealistpath(long long node);
// The areas of a list, in its order; none when it is missing.
std::vector<filearea> readareas(const std::string &listpath);
// The areas of filedirg.000.
std::vector<filearea> boardareas();
// One line of a list read as an area; false when it names none.
bool parsearea(const std::string &line, filearea &a);
// Whether the flags of a line open its area to the file search: an r
// right after the first at sign, or a w in the second place.
bool areaopen(const std::string &line);
bool areaopen(const filearea &a);
// The caller's hold directory in a node's list: the second word of its
// first non-empty line (empty when that has none, or the list none).
std::string holddirof(const std::string &listpath);
