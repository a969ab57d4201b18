#include "upload/filelist.h"
#include "frame/crash.h"
#include "frame/runstate.h"
#include "frame/strutil.h"
#include "frame/textfile.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "upload/uploadstate.h"

#include <vector>

namespace {
// The entries of the list: its lines up to the first empty one.
std::vector<std::string> entries(const std::string &list, const char *caller) {
  if (!fileexists(list)) {
    platform::outln(list + ": no such file.");
    dbg(std::string("** dbg: trouble with ") + caller + ".");
    quit(0);
  }
  std::vector<std::string> lines = readlines(list);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].empty()) {
      lines.resize(i);
      break;
    }
  return lines;
}
} // namespace

int32_t p_howmanyfiles(const std::string &list) {
  return static_cast<int32_t>(entries(list, "p_howmanyfiles").size());
}

std::string p_getnextfile(const std::string &list, int n) {
  std::vector<std::string> lines = entries(list, "p_getnextfile");
  if (n < 1 || static_cast<size_t>(n) > lines.size()) return {};
  return lines[static_cast<size_t>(n) - 1];
}

void setfile(const std::string &entry) {
  filepath = cut(entry);
  matchpath = filepath;
  filename = cut(namepart(platform::absolute_path(entry)));
}
