#include "platform/dirs.h"
#include "platform/files.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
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

std::vector<std::string> list_regular_files(const std::string &path) {
  std::vector<std::string> names;
  DIR *d = opendir(path.empty() ? "/" : path.c_str());
  if (!d) return names;
  while (struct dirent *e = readdir(d)) {
    bool reg = e->d_type == DT_REG;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      reg = fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (reg) names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

std::vector<std::string> list_names(const std::string &path) {
  std::vector<std::string> names;
  DIR *d = opendir(path.empty() ? "/" : path.c_str());
  if (!d) return names;
  while (struct dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  closedir(d);
  return names;
}

bool make_dir(const std::string &path) { return ::mkdir(path.c_str(), 0755) == 0; }
bool remove_dir(const std::string &path) { return ::rmdir(path.c_str()) == 0; }

std::string current_dir() {
  std::string buf(4096, '\0');
  if (!getcwd(buf.data(), buf.size())) return "/";
  buf.resize(buf.find('\0'));
  return buf;
}

std::string real_path(const std::string &path) {
  char *r = ::realpath(path.c_str(), nullptr);
  if (!r) return {};
  std::string out = r;
  ::free(r);
  return out;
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

namespace {
// Opens path as a directory without following a link in its last part.
DIR *open_real_dir(const std::string &path) {
  int fd = ::open(path.empty() ? "/" : path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR *d = fdopendir(fd);
  if (!d) ::close(fd);
  return d;
}

bool real_dir_entry(DIR *d, const struct dirent *e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool dot_or_dotdot(const char *n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }
} // namespace

bool first_subdir(const std::string &path, std::string &name) {
  DIR *d = open_real_dir(path);
  if (!d) return false;
  bool found = false;
  while (struct dirent *e = readdir(d)) {
    if (dot_or_dotdot(e->d_name) || !real_dir_entry(d, e)) continue;
    name = e->d_name;
    found = true;
    break;
  }
  closedir(d);
  return found;
}

std::vector<std::string> nondir_entries(const std::string &path) {
  std::vector<std::string> out;
  DIR *d = open_real_dir(path);
  if (!d) return out;
  while (struct dirent *e = readdir(d)) {
    if (dot_or_dotdot(e->d_name) || real_dir_entry(d, e)) continue;
    out.push_back(e->d_name);
  }
  closedir(d);
  return out;
}

} // namespace platform
