#include "upload/filelist.h"
#include "base/callertext.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "upload/holddir.h"

#include <vector>

namespace {
// The entries of the list: its lines up to the first empty one.
std::vector<std::string> entries(const std::string &list, const char *caller) {
  if (std::string why = refusekind(list); !why.empty()) {
    problemline(why);
    quit(0);
  }
  if (!fileexists(list)) {
    problemline(list + ": no such file.");
    dbg(std::string("** dbg: trouble with ") + caller + ".");
    quit(0);
  }
  // Read whole, so that an entry too long to check is refused, not cut.
  std::vector<std::string> lines = readlines(list, std::string::npos);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].empty()) {
      lines.resize(i);
      break;
    }
  return lines;
}
} // namespace

int32_t listlength(const std::string &list) {
  return static_cast<int32_t>(entries(list, "listlength").size());
}

std::string listentry(const std::string &list, int n) {
  std::vector<std::string> lines = entries(list, "listentry");
  if (n < 1 || static_cast<size_t>(n) > lines.size()) return {};
  return lines[static_cast<size_t>(n) - 1];
}

uploadfile setfile(const std::string &entry) {
  uploadfile f;
  // Made absolute against the directory the run started in, which never
  // changes: the archivers run elsewhere.
  f.path = entry.empty() ? entry : platform::absolute_path(entry);
  f.matchpath = entry;
  f.received = entry;
  f.name = namepart(f.path);
  f.refused = refusereceived(entry, f.name);
  // A list names the board's files: one elsewhere is neither judged, moved
  // nor written beside.
  if (f.refused.empty() && !entry.empty() && !insideboard(f.path))
    f.refused = entry + ": refused: it lies outside the board's directories.";
  if (f.refused.empty() && !f.path.empty()) f.refused = refusekind(f.path);
  return f;
}
