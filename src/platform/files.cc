#include "platform/files.h"
#include "platform/failure.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
fileinfo info_of(const struct stat &st) {
  fileinfo fi;
  fi.exists = true;
  fi.isdir = S_ISDIR(st.st_mode);
  fi.islink = S_ISLNK(st.st_mode);
  fi.isreg = S_ISREG(st.st_mode);
  fi.size = st.st_size;
  fi.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  fi.dev = st.st_dev;
  fi.ino = st.st_ino;
  return fi;
}

filehandle open_or_fail(const std::string &path, int flags, bool writing) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) fail_errno(errno, writing, path.c_str());
  if (!writing) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fail_errno(EISDIR, false, path.c_str());
    }
  }
  return filehandle(fd, path);
}
} // namespace

filehandle &filehandle::operator=(filehandle &&o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

filehandle::~filehandle() {
  if (fd_ >= 0) ::close(fd_);
}

void filehandle::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail_errno(errno, true, path_.c_str());
}

fileinfo stat_path(const std::string &path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return info_of(st);
}

fileinfo lstat_path(const std::string &path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};
  return info_of(st);
}

bool can_read(const std::string &path) {
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return ok;
}

filehandle open_read(const std::string &path) { return open_or_fail(path, O_RDONLY, false); }
filehandle create_file(const std::string &path) {
  return open_or_fail(path, O_WRONLY | O_CREAT | O_TRUNC, true);
}
filehandle open_append(const std::string &path) {
  return open_or_fail(path, O_WRONLY | O_CREAT | O_APPEND, true);
}

filehandle create_new(const std::string &path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    fail_errno(errno, true, path.c_str());
  }
  return filehandle(fd, path);
}

size_t read_some(filehandle &f, char *buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(f.fd(), buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) fail_errno(errno, false, f.path().c_str());
  }
}

size_t read_at(filehandle &f, char *buf, size_t n, int64_t off) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(f.fd(), buf + got, n - got, off + static_cast<int64_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno, false, f.path().c_str());
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

bool try_write_all(filehandle &f, const char *data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(f.fd(), data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

void write_all(filehandle &f, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::write(f.fd(), data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno, true, f.path().c_str());
    }
    if (w == 0) fail_code(101);
    done += static_cast<size_t>(w);
  }
}

int64_t handle_size(filehandle &f) {
  struct stat st;
  if (fstat(f.fd(), &st) != 0) fail_errno(errno, false, f.path().c_str());
  return st.st_size;
}

void truncate_handle(filehandle &f, int64_t size) {
  if (ftruncate(f.fd(), size) != 0) fail_errno(errno, true, f.path().c_str());
}

void sync_handle(filehandle &f) { fsync(f.fd()); }

void lock_exclusive(filehandle &f) {
  while (flock(f.fd(), LOCK_EX) != 0) {
    if (errno != EINTR) fail_errno(errno, false, f.path().c_str());
  }
}

void unlock(filehandle &f) { flock(f.fd(), LOCK_UN); }

std::string read_whole(const std::string &path) {
  filehandle f = open_read(path);
  std::string out;
  char buf[65536];
  for (;;) {
    size_t n = read_some(f, buf, sizeof buf);
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

void write_whole(const std::string &path, const std::string &data) {
  filehandle f = create_file(path);
  write_all(f, data);
  f.close();
}

bool remove_file(const std::string &path) { return ::unlink(path.c_str()) == 0; }

bool rename_path(const std::string &from, const std::string &to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool same_file(const std::string &a, const std::string &b) {
  fileinfo x = stat_path(a), y = stat_path(b);
  return x.exists && y.exists && x.dev == y.dev && x.ino == y.ino;
}

void make_owner_writable(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

} // namespace platform
