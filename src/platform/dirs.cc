#include "platform/dirs.h"
#include "platform/files.h"

#include <algorithm>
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
bool dir_writable(const std::string &path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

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

int64_t entry_bytes(const struct stat &st) {
  return std::max<int64_t>(st.st_size, static_cast<int64_t>(st.st_blocks) * 512);
}

// Adds what the entries of the open directory fd take to total; the names
// of its real subdirectories.
std::vector<std::string> count_entries(int fd, int64_t &total) {
  std::vector<std::string> subdirs;
  int own = ::dup(fd);
  DIR *d = own < 0 ? nullptr : fdopendir(own);
  if (!d) {
    if (own >= 0) ::close(own);
    return subdirs;
  }
  while (struct dirent *e = readdir(d)) {
    struct stat st;
    if (dot_or_dotdot(e->d_name) || fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    total += entry_bytes(st);
    if (S_ISDIR(st.st_mode)) subdirs.emplace_back(e->d_name);
  }
  closedir(d);
  return subdirs;
}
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

// One directory open at a time, each reached from its parent and left
// through its "..": an archive's tree may be deeper than descriptors may
// be open at once, and its paths longer than the system takes.
int64_t tree_bytes(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  struct level {
    std::vector<std::string> subdirs;
    size_t next = 0;
  };
  int64_t total = 0;
  std::vector<level> levels;
  levels.push_back({count_entries(fd, total)});
  for (;;) {
    level &top = levels.back();
    if (top.next < top.subdirs.size()) {
      int sub = ::openat(fd, top.subdirs[top.next++].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      ::close(fd);
      fd = sub;
      levels.push_back({count_entries(fd, total)});
      continue;
    }
    levels.pop_back();
    if (levels.empty()) break;
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    if (fd < 0) return total; // the rest cannot be reached: what was seen
  }
  ::close(fd);
  return total;
}

} // namespace platform
