/*
 * Finds how the disk spells a name, trying cheap lookups before it reads a directory. diskpath
 * settles a path part by part, and each part is looked up under the spelling found for those
 * before it.
 */
#include "base/diskname.h"
#include "base/strutil.h"
#include "platform/dirs.h"
#include "platform/files.h"

#include <algorithm>
#include <vector>

namespace {
// The link itself is looked at, so one whose target is missing still counts as present.
bool present(const std::string &path) { return platform::lstat_path(path).exists; }

bool fits(const platform::direntry &e, entrykind kind) { return kind == entrykind::any || (e.isreg && !e.islink); }
} // namespace

std::string findnocase(const std::string &dir, const std::string &name, entrykind kind) {
  std::vector<std::string> matches;
  std::string want = lowercase(name);
  for (const platform::direntry &e : platform::list_dir(dir.empty() ? "." : dir))
    if (lowercase(e.name) == want && fits(e, kind)) matches.push_back(e.name);
  // With README and Readme both there, README wins, since 'E' sorts before 'e'.
  return matches.empty() ? std::string() : *std::min_element(matches.begin(), matches.end());
}

std::string diskpath(const std::string &path) {
  if (path.empty() || present(path)) return path;
  std::string lower = lowercase(path);
  if (present(lower)) return lower;
  std::string built; // the spelling on disk so far, with its separators
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == platform::pathsep) {
      built += path[i++];
      continue;
    }
    size_t end = path.find(platform::pathsep, i);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(i, end - i), found;
    if (part == "." || part == ".." || present(built + part)) found = part;
    else if (present(built + lowercase(part))) found = lowercase(part);
    else found = findnocase(built, part);
    // For /BBS/New.zip, where only /bbs exists, this gives /bbs/New.zip.
    if (found.empty()) return built + path.substr(i); // the rest is missing
    built += found;
    i = end;
  }
  return built;
}
