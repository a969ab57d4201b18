#include "platform/dirs.h"
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::vector<direntry> list_dir(const std::string &path) {
  std::vector<direntry> out;
  DIR *d = opendir(path.empty() ? "/" : path.c_str());
  if (!d) return out;
  while (struct dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    direntry de;
    de.name = n;
    std::string full = path + pathsep + n;
    fileinfo l = lstat_path(full);
    de.isdir = l.isdir;
    de.islink = l.islink;
    de.isreg = l.islink ? stat_path(full).isreg : l.isreg;
    out.push_back(std::move(de));
  }
  closedir(d);
  return out;
}

bool make_dir(const std::string &path) { return ::mkdir(path.c_str(), 0755) == 0; }
bool remove_dir(const std::string &path) { return ::rmdir(path.c_str()) == 0; }

std::string current_dir() {
  std::string buf(4096, '\0');
  if (!getcwd(buf.data(), buf.size())) return "/";
  buf.resize(buf.find('\0'));
  return buf;
}

bool set_current_dir(const std::string &path) { return ::chdir(path.c_str()) == 0; }

std::string absolute_path(const std::string &path) {
  std::string full = (!path.empty() && path[0] == pathsep) ? path : current_dir() + pathsep + path;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find(pathsep, i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (auto &p : parts) out += pathsep + p;
  return out.empty() ? std::string(1, pathsep) : out;
}

} // namespace platform
