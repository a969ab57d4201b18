// Directories and the process's current directory.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct direntry {
  std::string name;
  bool isdir = false;  // a real directory (lstat), never a link to one
  bool islink = false;
  bool isreg = false;  // a regular file, links followed
};

// Entries other than "." and ".."; empty when the directory cannot be read.
std::vector<direntry> list_dir(const std::string &path);

bool make_dir(const std::string &path);   // one level; true when made
bool remove_dir(const std::string &path); // true when removed
std::string current_dir();
bool set_current_dir(const std::string &path);

// The path made absolute against the current directory, with "." and ".."
// resolved by name (links are not consulted).
std::string absolute_path(const std::string &path);

} // namespace platform
