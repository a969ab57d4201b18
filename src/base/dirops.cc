#include "base/dirops.h"
#include "base/runstate.h"
#include "platform/dirs.h"
#include "platform/files.h"

void forcedelete(const std::string &path) { platform::remove_file(path); }

void removetree(const std::string &dir) { platform::remove_tree(platform::absolute_path(dir)); }

void cleardir(const std::string &dir) {
  std::string p = platform::absolute_path(dir);
  platform::fileinfo fi = platform::lstat_path(p);
  if (fi.isdir && !fi.islink) platform::empty_tree(p);
}

void emptydir(const std::string &dir) {
  std::string p = platform::absolute_path(dir);
  platform::fileinfo fi = platform::lstat_path(p);
  // One this process cannot write (another user's, left by a run as
  // someone else) is made anew, as before.
  if (fi.isdir && !fi.islink && platform::dir_writable(p)) {
    platform::empty_tree(p);
    return;
  }
  if (fi.isdir && !fi.islink) platform::remove_tree(p);
  else if (fi.exists) platform::remove_file(p);
  mkdir(p);
}

void mkdir(const std::string &path) {
  std::string p = platform::absolute_path(path);
  dbg2("mkdir: " + p);
  // Making one that is there still locks its parent for writing, and the
  // work directory is every node's parent.
  if (platform::stat_path(p).isdir) return;
  for (size_t i = 1; i < p.size(); ++i)
    if (p[i] == platform::pathsep) platform::make_dir(p.substr(0, i));
  platform::make_dir(p);
}
