/*
 * Turns area list files into records of name, directory and flags, and answers access questions
 * from the flags. List readers go line by line through the shared text reader, and lines that name
 * no area are dropped.
 */
#include "bbbs/filearea.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "config/settings.h"

std::string arealistpath() { return joinpath(settings.bbsdir, "filedirg.000"); }

std::string nodearealistpath(long long node) {
  std::string number = inttostr(node);
  // Node 7 gives 007, while 1234 keeps its four digits.
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  return joinpath(settings.bbsdir, "filedirn." + number);
}

bool parsearea(const std::string &line, filearea &a) {
  std::string dir = secondword(line);
  // Tested before a is assigned, so a rejected line leaves the caller's record unchanged.
  if (line.empty() || dir.empty()) return false;
  size_t at = line.find('@');
  a = {nthword(line, 1), dir, at == std::string::npos ? std::string() : line.substr(at + 1)};
  return true;
}

std::vector<filearea> readareas(const std::string &listpath) {
  std::vector<filearea> areas;
  if (!fileexists(listpath)) return areas;
  filearea a;
  // Every line, the last one too.
  for (const std::string &line : readlines(listpath, maxstr))
    if (parsearea(line, a)) areas.push_back(a);
  return areas;
}

std::vector<filearea> boardareas() { return readareas(arealistpath()); }

bool areaopen(const std::string &line) {
  size_t at = line.find('@');
  return at != std::string::npos && areaopen(filearea{{}, {}, line.substr(at + 1)});
}

bool areaopen(const filearea &a) {
  // Position counts: "r" and "xw" open the area, "wr" does not.
  return (!a.flags.empty() && a.flags[0] == 'r') || (a.flags.size() > 1 && a.flags[1] == 'w');
}

std::string holddirof(const std::string &listpath) {
  // The first non-empty line decides, even when it has no second word.
  for (const std::string &line : readlines(listpath, maxstr))
    if (!line.empty()) return secondword(line);
  return {};
}
