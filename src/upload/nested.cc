#include "upload/nested.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/dirs.h"
#include "upload/archcmd.h"
#include "upload/archtype.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
// The definition that identifies the file and has an unpack command, or 0.
int unpackable(const std::string &path) {
  // A file the archive made unreadable is left to the scanner, which then
  // reports it.
  int i = archtype_ifreadable(path);
  return i >= 1 && i <= settings.narch && archdefn(i).unpack != "-" ? i : 0;
}

// The archives below dir not unpacked yet. Only real directories and
// regular files count: a link an archive brought along is never followed.
void findarchives(const std::string &dir, const std::set<std::string> &done,
                  std::vector<std::pair<std::string, int>> &found) {
  for (const platform::direntry &e : platform::list_dir(dir)) {
    std::string path = joinpath(dir, e.name);
    if (e.isdir) findarchives(path, done, found);
    else if (e.isreg && !e.islink && !done.count(path))
      if (int i = unpackable(path)) found.emplace_back(path, i);
  }
}

// A new directory beside the archive, named after it; empty when none
// can be made there.
std::string newdirbeside(const std::string &archive) {
  for (int n = 1; n <= 100; ++n) {
    std::string dir = archive + ".unpacked" + (n == 1 ? std::string() : inttostr(n));
    if (platform::make_dir(dir)) return dir;
  }
  return {};
}
} // namespace

std::string unpacknested(int32_t node, std::vector<std::string> *made) {
  std::set<std::string> done;
  for (int32_t level = 1;; ++level) {
    std::vector<std::pair<std::string, int>> found;
    findarchives(workdir(node), done, found);
    if (found.empty()) return {};
    if (level > settings.nestdepth)
      return "It holds archives nested deeper than " + inttostr(settings.nestdepth) + " levels.";
    for (auto &[path, i] : found) {
      dbg("** dbg: nested archive: " + path);
      done.insert(path);
      std::string dir = newdirbeside(path);
      if (dir.empty()) return "An archive inside it could not be unpacked.";
      if (made) made->push_back(dir);
      std::string reason = unpackinto(path, i, dir);
      if (!reason.empty()) return reason;
    }
  }
}
