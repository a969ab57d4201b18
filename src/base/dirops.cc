#include "base/dirops.h"
#include "base/runstate.h"
#include "platform/dirs.h"
#include "platform/files.h"

namespace {
std::string joined(const std::string &dir, const std::string &name) {
  if (!dir.empty() && dir.back() == platform::pathsep) return dir + name;
  return dir + platform::pathsep + name;
}

std::string parentof(const std::string &path) {
  auto slash = path.rfind(platform::pathsep);
  if (slash == std::string::npos || slash == 0) return std::string(1, platform::pathsep);
  return path.substr(0, slash);
}
} // namespace

bool removedir(const std::string &path) { return !platform::remove_dir(path); }

void forcedelete(const std::string &path) { platform::remove_file(path); }

void deletefiles(const std::string &dir) {
  for (const std::string &name : platform::nondir_entries(dir)) forcedelete(joined(dir, name));
}

bool firstsubdir(const std::string &dir, std::string &name) { return platform::first_subdir(dir, name); }

void removetree(const std::string &dir) {
  std::string cur = platform::absolute_path(dir);
  for (int depth = 1;;) {
    std::string sub;
    if (firstsubdir(cur, sub)) {
      ++depth;
      cur = joined(cur, sub);
      continue;
    }
    deletefiles(cur);
    bool failed = removedir(cur);
    cur = parentof(cur);
    if (--depth == 0 || failed) break;
  }
}

void mkdir(const std::string &path) {
  std::string p = platform::absolute_path(path);
  dbg2("mkdir: " + p);
  for (size_t i = 1; i < p.size(); ++i)
    if (p[i] == platform::pathsep) platform::make_dir(p.substr(0, i));
  platform::make_dir(p);
}
