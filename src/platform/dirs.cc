#include "platform/dirs.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace platform {

namespace {
struct dircloser {
  void operator()(DIR *d) const { closedir(d); }
};
using dirptr = std::unique_ptr<DIR, dircloser>;

bool dot_or_dotdot(const char *n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }
} // namespace

std::vector<direntry> list_dir(const std::string &path) {
  std::vector<direntry> out;
  dirptr d(opendir(path.empty() ? "/" : path.c_str()));
  if (!d) return out;
  while (struct dirent *e = readdir(d.get())) {
    if (dot_or_dotdot(e->d_name)) continue;
    direntry de;
    de.name = e->d_name;
    // The listing's own type where the file system gives one: walks over
    // many thousand entries stay quick.
    unsigned char type = e->d_type;
    struct stat st;
    if (type == DT_UNKNOWN && fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    de.isdir = type == DT_DIR;
    de.islink = type == DT_LNK;
    de.isreg = de.islink ? fstatat(dirfd(d.get()), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode) : type == DT_REG;
    out.push_back(std::move(de));
  }
  return out;
}

std::vector<std::string> list_regular_files(const std::string &path) {
  std::vector<std::string> names;
  for (direntry &e : list_dir(path))
    if (e.isreg) names.push_back(std::move(e.name));
  return names;
}

std::vector<std::string> list_names(const std::string &path) {
  std::vector<std::string> names;
  for (direntry &e : list_dir(path)) names.push_back(std::move(e.name));
  return names;
}

// What the umask allows, and the owner of the directory it is made in.
bool make_dir(const std::string &path) {
  if (::mkdir(path.c_str(), 0777) != 0) return false;
  give_to_directory_owner(path);
  return true;
}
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
int64_t entry_bytes(const struct stat &st) {
  return std::max<int64_t>(st.st_size, static_cast<int64_t>(st.st_blocks) * 512);
}

// A listing of the open directory fd from its start, on a descriptor of
// its own; empty when it cannot be had.
dirptr listing_of(int fd) {
  int own = ::dup(fd);
  dirptr d(own < 0 ? nullptr : fdopendir(own));
  if (!d) {
    if (own >= 0) ::close(own);
    return d;
  }
  // The copy shares its position with fd, which an earlier listing left
  // at the end.
  rewinddir(d.get());
  return d;
}

// The entries of the open directory fd, each with its own (not a link's
// target's) status.
template <typename each> void each_entry(int fd, each f) {
  dirptr d = listing_of(fd);
  if (!d) return;
  while (struct dirent *e = readdir(d.get())) {
    struct stat st;
    if (!dot_or_dotdot(e->d_name) && fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) f(e->d_name, st);
  }
}

// The names in the open directory fd, each with whether it is a real
// directory (never a link's target): the listing's own type where the file
// system gives one, so that removing a tree of many thousand files costs
// no status call for each.
template <typename each> void each_name(int fd, each f) {
  dirptr d = listing_of(fd);
  if (!d) return;
  while (struct dirent *e = readdir(d.get())) {
    if (dot_or_dotdot(e->d_name)) continue;
    struct stat st;
    if (e->d_type != DT_UNKNOWN) f(e->d_name, e->d_type == DT_DIR);
    else if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) f(e->d_name, S_ISDIR(st.st_mode));
  }
}

// Walks the real directory path without following a link, one directory
// open at a time, each reached from its parent and left through its "..":
// an archive's tree may be deeper than descriptors may be open at once,
// and its paths longer than the system takes. subdirs(fd) gives the names
// of an opened directory's subdirectories; done(fd) comes once they are
// walked, and leave(parentfd, name) once it is left; either ends the walk
// by returning false. False when path is no real directory, or the walk
// ended early or could not reach all of the tree.
template <typename subdirsfn, typename donefn, typename leavefn>
bool walk_tree(const std::string &path, subdirsfn subdirs, donefn done, leavefn leave) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct level {
    std::vector<std::string> subdirs;
    size_t next = 0;
  };
  bool whole = true;
  std::vector<level> levels;
  levels.push_back({subdirs(fd)});
  for (;;) {
    level &top = levels.back();
    if (top.next < top.subdirs.size()) {
      int sub = ::openat(fd, top.subdirs[top.next++].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        whole = false;
        continue;
      }
      ::close(fd);
      fd = sub;
      levels.push_back({subdirs(fd)});
      continue;
    }
    bool go_on = done(fd);
    levels.pop_back();
    if (!go_on || levels.empty()) break;
    int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    if (fd < 0) return false; // the rest cannot be reached
    if (!leave(fd, levels.back().subdirs[levels.back().next - 1])) {
      whole = false;
      break;
    }
  }
  ::close(fd);
  return whole && levels.empty();
}
} // namespace

int64_t tree_bytes(const std::string &path) {
  int64_t total = 0;
  walk_tree(
      path,
      [&](int fd) {
        std::vector<std::string> names;
        each_entry(fd, [&](const char *name, const struct stat &st) {
          total += entry_bytes(st);
          if (S_ISDIR(st.st_mode)) names.emplace_back(name);
        });
        return names;
      },
      [](int) { return true; }, [](int, const std::string &) { return true; });
  return total;
}

bool empty_tree(const std::string &path) {
  auto subdirs = [](int fd) {
    std::vector<std::string> names;
    each_name(fd, [&](const char *name, bool isdir) {
      if (isdir) names.emplace_back(name);
    });
    return names;
  };
  // Deepest first: a directory's files go once its subdirectories are gone.
  auto files = [](int fd) {
    each_name(fd, [&](const char *name, bool isdir) {
      if (!isdir) ::unlinkat(fd, name, 0);
    });
    return true;
  };
  auto rmdir_in = [](int parent, const std::string &name) {
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
  };
  return walk_tree(path, subdirs, files, rmdir_in);
}

bool remove_tree(const std::string &path) { return empty_tree(path) && ::rmdir(path.c_str()) == 0; }

bool open_tree(const std::string &path) { return open_tree_bytes(path) >= 0; }

int64_t open_tree_bytes(const std::string &path) {
  struct stat top;
  if (::lstat(path.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return -1;
  if ((top.st_mode & 0700) != 0700 && ::chmod(path.c_str(), (top.st_mode & 07777) | 0700) != 0) return -1;
  int64_t total = 0;
  // Each subdirectory is opened up before the walk enters it.
  auto subdirs = [&total](int fd) {
    std::vector<std::string> names;
    each_entry(fd, [&](const char *name, const struct stat &st) {
      total += entry_bytes(st);
      // What an unpack wrote is ours and takes the mode; what another user
      // left is refused before any unpack, as a work directory not emptied.
      mode_t mode = st.st_mode & 07777;
      if (S_ISDIR(st.st_mode)) {
        if ((mode & 0700) != 0700) std::ignore = ::fchmodat(fd, name, mode | 0700, 0);
        names.emplace_back(name);
      } else if (S_ISREG(st.st_mode) && !(mode & 0400)) {
        std::ignore = ::fchmodat(fd, name, mode | 0400, 0);
      }
    });
    return names;
  };
  bool whole = walk_tree(path, subdirs, [](int) { return true; }, [](int, const std::string &) { return true; });
  return whole ? total : -1 - total;
}

filecount count_files(const std::string &path, int depth) {
  filecount c;
  int level = -1; // of the directory being listed, path's own being 0
  auto subdirs = [&](int fd) {
    ++level;
    std::vector<std::string> names;
    each_entry(fd, [&](const char *name, const struct stat &st) {
      if (S_ISDIR(st.st_mode)) names.emplace_back(name);
      else if (S_ISREG(st.st_mode) && st.st_size > 0) {
        ++c.files;
        if (level > depth) ++c.deeper;
      }
    });
    return names;
  };
  auto done = [&](int) {
    --level;
    return true;
  };
  c.whole = walk_tree(path, subdirs, done, [](int, const std::string &) { return true; });
  return c;
}

listing list_file_stats(const std::string &dir, std::vector<filestat> &files) {
  files.clear();
  dirptr d(opendir(dir.c_str()));
  if (!d) return errno == ENOENT || errno == ENOTDIR ? listing::missing : listing::unreadable;
  while (struct dirent *e = readdir(d.get())) {
    if (dot_or_dotdot(e->d_name) || e->d_type == DT_DIR) continue;
    struct stat st;
    if (fstatat(dirfd(d.get()), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({e->d_name, static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
  }
  return listing::listed;
}

} // namespace platform
