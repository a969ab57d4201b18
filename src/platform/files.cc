#include "platform/files.h"
#include "platform/failure.h"
#include "platform/threads.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <tuple>
#include <vector>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {

std::string try_read_whole(const std::string &path) {
  filehandle f = try_open_read(path);
  std::string out;
  char buf[65536];
  size_t got = 0;
  while (f.open() && try_read_some(f, buf, sizeof buf, got) && got > 0) out.append(buf, got);
  return out;
}

namespace {
fileinfo info_of(const struct stat &st) {
  fileinfo fi;
  fi.exists = true;
  fi.isdir = S_ISDIR(st.st_mode);
  fi.islink = S_ISLNK(st.st_mode);
  fi.isreg = S_ISREG(st.st_mode);
  fi.size = st.st_size;
  fi.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  fi.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  fi.dev = st.st_dev;
  fi.ino = st.st_ino;
  fi.mode = st.st_mode & 07777;
  return fi;
}

// For the power-cut test: with KELVRA_TEST_CUTS naming a directory, the
// process stops itself (SIGSTOP) just before each operation that changes
// a file below it, after appending what it is about to do to the file
// KELVRA_TEST_CUTLOG names. The test copies the disk while it is stopped.
// Only the process started stops: a child forked to become another
// program never does.
struct cutsetting {
  std::string below, log;
  pid_t pid = 0;
};

const cutsetting &cuts() {
  static const cutsetting c = [] {
    cutsetting s;
    if (const char *b = std::getenv("KELVRA_TEST_CUTS")) s.below = b;
    if (const char *l = std::getenv("KELVRA_TEST_CUTLOG")) s.log = l;
    if (!s.below.empty() && s.below.back() != '/') s.below += '/';
    s.pid = ::getpid();
    return s;
  }();
  return c;
}

// Read at start-up, before any thread or child.
[[maybe_unused]] const cutsetting &cutsatstart = cuts();

void cutpoint(const char *op, const std::string &path) {
  const cutsetting &c = cuts();
  if (c.below.empty() || c.pid != ::getpid()) return;
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return;
    full = std::string(cwd) + "/" + path;
  }
  if (full.compare(0, c.below.size(), c.below) != 0) return;
  if (!c.log.empty()) {
    std::string line = std::string(op) + " " + full + "\n";
    int fd = ::open(c.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::ignore = ::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  ::raise(SIGSTOP);
}

// A new file gets what the umask allows, as the board's own tools make
// theirs: a board shared by a group (umask 002) can append to it.
constexpr mode_t datamode = 0666;

std::string parentdir(const std::string &path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The directory of path with its separator; empty when path has none.
std::string besidedir(const std::string &path) {
  auto slash = path.rfind(pathsep);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The names a new file beside path may take, tried in turn with make (0
// or the error number) until one is not taken: prefix, this process's
// number, then "-" and a count. 0 with that name in tmpname, or the error
// number with the last name tried.
template <class Make> int freshname(const std::string &path, const std::string &prefix, std::string &tmpname, Make make) {
  std::string base = besidedir(path) + prefix + std::to_string(::getpid());
  for (int n = 0;; ++n) {
    tmpname = n == 0 ? base : base + "-" + std::to_string(n);
    int err = make(tmpname);
    if (err != EEXIST || n >= 1000) return err;
  }
}

// A name for the open file f (unnamed or not) through /proc; 0 or the
// error number.
int linkopen(filehandle &f, const std::string &to) {
  std::string self = "/proc/self/fd/" + std::to_string(f.fd());
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// A file made in a board's directory while running as root gets that
// directory's owner and group, or the board's own runs could not write
// it. A file that was there keeps its own.
void givetodirectory(int fd, const std::string &path) {
  if (::geteuid() != 0) return;
  struct stat d, f;
  if (::stat(parentdir(path).c_str(), &d) != 0 || ::fstat(fd, &f) != 0) return;
  if (f.st_uid != d.st_uid || f.st_gid != d.st_gid) std::ignore = ::fchown(fd, d.st_uid, d.st_gid);
}

// open(2) of a file that must be new (O_EXCL among flags), given to the
// directory's owner when made.
int opennew(const std::string &path, int flags) {
  cutpoint("create", path);
  int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, datamode);
  if (fd >= 0) givetodirectory(fd, path);
  return fd;
}

// open(2) of a file to append to, made when it is missing. One that is
// there is opened without O_CREAT first: with it the kernel locks the
// directory for writing even when the file exists, and fifty nodes
// appending to their own files in one shared directory wait and spin on
// each other.
int openappending(const char *path) {
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = opennew(path, O_WRONLY | O_APPEND);
  if (fd >= 0 || errno != EEXIST) return fd;
  // Another run made it meanwhile, or a link leads to where nothing is yet.
  return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, datamode);
}

filehandle open_or_fail(const std::string &path, int flags, bool writing) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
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
    // The descriptor held so far is closed without a look at the result; a caller that needs to
    // know of a write error calls close or try_close first.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    // Without this both handles would close the same number, the second time perhaps a file opened
    // since.
    o.fd_ = -1;
  }
  return *this;
}

filehandle::~filehandle() {
  if (fd_ >= 0) ::close(fd_);
}

// The path stays in the handle; only the duty to close passes to the caller.
int filehandle::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void filehandle::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  // Cleared before the call, so neither a second close nor the destructor can close the number
  // again. Linux frees the descriptor even when close reports EINTR, which is why it is not
  // retried.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail_errno(errno, true, path_.c_str());
}

fileinfo stat_path(const std::string &path) {
  struct stat st;
  // Any failure, not only a missing file, yields the default fileinfo with exists false.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return info_of(st);
}

fileinfo lstat_path(const std::string &path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};
  return info_of(st);
}

bool stands_as(const fileinfo &a, const fileinfo &b) {
  return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns &&
         a.ctime_ns == b.ctime_ns;
}

bool can_read(const std::string &path) {
  if (path.empty()) return false;
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return ok;
}

filehandle open_read(const std::string &path) { return open_or_fail(path, O_RDONLY, false); }
filehandle open_append(const std::string &path) {
  int fd = openappending(path.c_str());
  if (fd < 0) fail_errno(errno, true, path.c_str());
  return filehandle(fd, path);
}

filehandle open_update(const std::string &path) { return open_or_fail(path, O_RDWR, true); }

filehandle create_new(const std::string &path) {
  int fd = opennew(path, O_WRONLY);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    fail_errno(errno, true, path.c_str());
  }
  return filehandle(fd, path);
}

size_t read_some(filehandle &f, char *buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(f.fd(), buf, n);
    // May be less than n before the end of the file; only 0 means the end.
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) fail_errno(errno, false, f.path().c_str());
  }
}

// Goes on after short reads, so less than n means the end was reached. With n 100 and off 40, a
// first read of 60 bytes is followed by one of 40 bytes at offset 100.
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
  cutpoint("write", f.path());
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

copyfault try_copy_rest(filehandle &in, filehandle &out) {
  cutpoint("copy", out.path());
  for (;;) {
    ssize_t r = ::copy_file_range(in.fd(), nullptr, out.fd(), nullptr, size_t(1) << 30, 0);
    if (r == 0) return copyfault::none;
    if (r > 0) continue;
    if (errno == EINTR) continue;
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return copyfault::write;
    // Files the kernel cannot copy between (other file systems, special
    // files, a file open for appending, older kernels) take the plain way
    // from where it stopped.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == ETXTBSY ||
        errno == EBADF)
      break;
    return copyfault::read;
  }
  std::string buf(64 * 1024, '\0');
  for (;;) {
    size_t got = 0;
    if (!try_read_some(in, buf.data(), buf.size(), got)) return copyfault::read;
    if (got == 0) return copyfault::none;
    if (!try_write_all(out, buf.data(), got)) return copyfault::write;
  }
}

void write_at(filehandle &f, const std::string &data, int64_t off) {
  cutpoint("write", f.path());
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::pwrite(f.fd(), data.data() + done, data.size() - done, off + static_cast<int64_t>(done));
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
  cutpoint("truncate", f.path());
  if (ftruncate(f.fd(), size) != 0) fail_errno(errno, true, f.path().c_str());
}

void write_over(filehandle &f, const std::string &data) {
  // A write at an offset lands at the end while the handle appends.
  int flags = ::fcntl(f.fd(), F_GETFL);
  if (flags < 0 || ((flags & O_APPEND) && ::fcntl(f.fd(), F_SETFL, flags & ~O_APPEND) != 0))
    fail_errno(errno, true, f.path().c_str());
  write_at(f, data, 0);
  if (handle_size(f) > static_cast<int64_t>(data.size())) truncate_handle(f, static_cast<int64_t>(data.size()));
}

filehandle open_dir(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? filehandle() : filehandle(fd, path);
}

fileinfo handle_info(filehandle &f) {
  struct stat st;
  if (fstat(f.fd(), &st) != 0) fail_errno(errno, false, f.path().c_str());
  return info_of(st);
}

void lock_exclusive(filehandle &f) {
  // Relies on wait_lock leaving the errno of flock in place when it returns false.
  if (!wait_lock(f)) fail_errno(errno, false, f.path().c_str());
}

bool wait_lock(filehandle &f) {
  while (flock(f.fd(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool try_lock(filehandle &f) {
  while (flock(f.fd(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    // Neither held by another nor interrupted: locks do not work here, which counts as taken.
    if (errno != EINTR) return true;
  }
  return true;
}

void unlock(filehandle &f) { flock(f.fd(), LOCK_UN); }

filehandle open_to_peek(const std::string &path) {
  // Another user's file refuses O_NOATIME (EPERM) and opens without it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  return fd < 0 ? filehandle() : filehandle(fd, path);
}

filehandle open_read_if_exists(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing name is quiet; a refused permission, for one, still ends in the hook.
    if (errno == ENOENT) return {};
    fail_errno(errno, false, path.c_str());
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fail_errno(EISDIR, false, path.c_str());
  }
  return filehandle(fd, path);
}

filehandle try_open_read(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  // Unlike open_or_fail, a failed fstat also gives up here, as the handle promises a file known to
  // be no directory.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return {};
  }
  // Only a hint to read further ahead; its result does not matter.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return filehandle(fd, path);
}

filehandle try_open_append(const std::string &path) {
  int fd = openappending(path.c_str());
  return fd < 0 ? filehandle() : filehandle(fd, path);
}

void remove_existing(const std::string &path) {
  cutpoint("unlink", path);
  if (::unlink(path.c_str()) != 0) fail_errno(errno, true, path.c_str());
}

bool names_handle(const std::string &path, filehandle &f) {
  struct stat byname, byhandle;
  if (::stat(path.c_str(), &byname) != 0) return false;
  if (fstat(f.fd(), &byhandle) != 0) fail_errno(errno, false, f.path().c_str());
  // Device and inode together identify a file, and the inode cannot be reused while f holds it
  // open, so a replaced file always differs.
  return byname.st_dev == byhandle.st_dev && byname.st_ino == byhandle.st_ino;
}

void append_whole(filehandle &f, const std::string &data) {
  cutpoint("append", f.path());
  for (;;) {
    ssize_t w = ::write(f.fd(), data.data(), data.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) fail_errno(errno, true, f.path().c_str());
    if (static_cast<size_t>(w) == data.size()) return;
    // With O_APPEND the short piece ends the file unless someone appended
    // after it; only then is it safe to cut it off again.
    struct stat st;
    if (fstat(f.fd(), &st) == 0) {
      off_t end = lseek(f.fd(), 0, SEEK_CUR);
      if (end == st.st_size && end >= w) std::ignore = ftruncate(f.fd(), end - w);
    }
    fail_code(101);
  }
}

namespace {
// An open that breaks a lease of ours sends this process SIGIO, whose
// default ends it; a handler that does nothing is reset in every program
// started later, where ignoring would be inherited.
void on_lease_break(int) {}

void catch_lease_breaks() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa{};
    sa.sa_handler = on_lease_break;
    sigemptyset(&sa.sa_mask);
    // Calls the signal interrupts are restarted where the kernel allows it, instead of failing
    // with EINTR in unrelated code.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGIO, &sa, nullptr);
  });
}
} // namespace

filehandle try_open_update(const std::string &path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  return fd < 0 ? filehandle() : filehandle(fd, path);
}

leasestate take_write_lease(filehandle &f) {
  // Before the lease is asked for, since a break may come as soon as it is granted.
  catch_lease_breaks();
  if (fcntl(f.fd(), F_SETLEASE, F_WRLCK) == 0) return leasestate::held;
  return errno == EAGAIN ? leasestate::busy : leasestate::unknown;
}

void release_lease(filehandle &f) { fcntl(f.fd(), F_SETLEASE, F_UNLCK); }

writerstate other_writers(filehandle &f) {
  catch_lease_breaks();
  if (fcntl(f.fd(), F_SETLEASE, F_RDLCK) == 0) {
    // The lease was only a question, so it is given back at once; the answer holds for that
    // moment, and a writer may open the file right after.
    fcntl(f.fd(), F_SETLEASE, F_UNLCK);
    return writerstate::none;
  }
  return errno == EAGAIN ? writerstate::some : writerstate::unknown;
}

bool append_once(const std::string &path, const std::string &data) {
  cutpoint("append", path);
  int fd = openappending(path.c_str());
  if (fd < 0) return false;
  ssize_t w;
  do w = ::write(fd, data.data(), data.size());
  while (w < 0 && errno == EINTR);
  bool ok = w == static_cast<ssize_t>(data.size());
  return ::close(fd) == 0 && ok;
}

namespace {
void readrest(filehandle &f, std::string &out) {
  char buf[65536];
  for (;;) {
    size_t n = read_some(f, buf, sizeof buf);
    if (n == 0) break;
    out.append(buf, n);
  }
}
} // namespace

std::string read_whole(const std::string &path) {
  filehandle f = open_read(path);
  std::string out;
  readrest(f, out);
  return out;
}

bool read_if_readable(const std::string &path, std::string &out, bool regularonly) {
  out.clear();
  if (path.empty()) return false;
  // Opened as can_read opens it, so a FIFO does not hold the open up.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (regularonly && !S_ISREG(st.st_mode))) {
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, 0); // read as read_whole would
  filehandle f(fd, path);
  readrest(f, out);
  return true;
}

bool remove_file(const std::string &path) {
  cutpoint("unlink", path);
  return ::unlink(path.c_str()) == 0;
}

bool same_file(const std::string &a, const std::string &b) {
  fileinfo x = stat_path(a), y = stat_path(b);
  // Both must exist, or two missing paths would match with their zero device and inode. Links are
  // followed, so a link and its target are the same file.
  return x.exists && y.exists && x.dev == y.dev && x.ino == y.ino;
}

void make_owner_writable(const std::string &path) {
  struct stat st;
  // Only when it is not: a change of mode is a change on the disk, and
  // every node looks into the same descript.ion.
  if (::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

bool try_read_some(filehandle &f, char *buf, size_t n, size_t &got) {
  for (;;) {
    ssize_t r = ::read(f.fd(), buf, n);
    if (r >= 0) {
      got = static_cast<size_t>(r);
      return true;
    }
    // On false got keeps its old value.
    if (errno != EINTR) return false;
  }
}

namespace {
// fsync reports the write errors the kernel deferred; special files that
// cannot be synced are fine.
bool flushed(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

bool syncpath(const std::string &path, int flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  bool ok = flushed(fd);
  ::close(fd);
  return ok;
}
} // namespace

bool sync_and_close(filehandle &f) {
  cutpoint("fsync", f.path());
  if (!flushed(f.fd())) return false;
  f.close();
  return true;
}

bool sync_file(const std::string &path) {
  cutpoint("fsync", path);
  return syncpath(path, 0);
}

namespace {
// The threads of close_aside, joined as the process ends.
struct asideclosers {
  std::mutex m;
  std::vector<std::thread> threads;
  ~asideclosers() {
    for (std::thread &t : threads)
      if (t.joinable()) t.join();
  }
};
asideclosers &closers() {
  static asideclosers c;
  return c;
}
} // namespace

void close_aside(filehandle f) {
  int fd = f.release();
  if (fd < 0) return;
  asideclosers &c = closers();
  std::lock_guard<std::mutex> hold(c.m);
  c.threads.push_back(start_thread([fd] { ::close(fd); }));
}

void start_writeback(filehandle &f, int64_t off, int64_t len) {
  if (f.open()) std::ignore = ::sync_file_range(f.fd(), off, len, SYNC_FILE_RANGE_WRITE);
}

void start_writeback(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return;
  std::ignore = ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

bool sync_dir(const std::string &path) {
  // Logged as "DIR/" however the caller spelled it ("DIR/", "DIR/.").
  std::string named = path;
  while (named.ends_with("/.") || (named.size() > 1 && named.ends_with("/"))) named.pop_back();
  cutpoint("fsync", named + "/");
  return syncpath(path, O_DIRECTORY);
}

bool try_close(filehandle &f) {
  if (!f.open()) return true;
  // Released first, so that the handle is empty whatever close says.
  int fd = f.release();
  return ::close(fd) == 0 || errno == EINTR;
}

int rename_error(const std::string &from, const std::string &to) {
  cutpoint("rename", to);
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool exchange_files(const std::string &a, const std::string &b) {
  cutpoint("exchange", b);
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool crossdevice(int err) { return err == EXDEV; }

namespace {
// A file of this process's own: a regular file of its owner with no other
// name, so that writing into it changes no file of another node's or
// outside the board that a link made it share.
// Run as root, what Kelvra makes belongs to the directory's owner
// (givetodirectory): that owner's file is its own too.
bool ownfile(const struct stat &st, const std::string &path) {
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  if (st.st_uid == ::geteuid()) return true;
  struct stat d;
  return ::geteuid() == 0 && ::stat(parentdir(path).c_str(), &d) == 0 && st.st_uid == d.st_uid;
}
} // namespace

bool rewrite_in_place(const std::string &path, const std::string &data) {
  cutpoint("rewrite", path);
  // Written over the old bytes first and cut to length after: on a full
  // disk a file truncated first may get no block back.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  filehandle f(fd, path);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !ownfile(st, path)) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return ::ftruncate(fd, static_cast<off_t>(data.size())) == 0 && try_close(f);
}

bool rewrite_unopened(const std::string &path, const std::string &data) {
  cutpoint("rewrite", path);
  // Not blocking: an open of a file someone else holds a lease on would
  // wait for that holder.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  filehandle f(fd, path);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !ownfile(st, path) || take_write_lease(f) != leasestate::held) return false;
  bool written = true;
  for (size_t done = 0; written && done < data.size();) {
    ssize_t w = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    written = w > 0;
    if (written) done += static_cast<size_t>(w);
  }
  // Never cut to nothing first: ext4 then pushes the rewritten data out
  // at the close, as it does for a file replaced by truncation.
  if (written && st.st_size > static_cast<off_t>(data.size()))
    written = ::ftruncate(fd, static_cast<off_t>(data.size())) == 0;
  release_lease(f);
  return try_close(f) && written;
}

int64_t free_bytes(const std::string &path) {
  struct statvfs fs;
  if (::statvfs(path.c_str(), &fs) != 0) return -1;
  // f_bfree counts the blocks reserved for root, f_bavail leaves them out.
  fsblkcnt_t blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  // Both counts are in units of f_frsize: 1000 blocks of 4096 bytes are 4096000.
  return static_cast<int64_t>(blocks) * static_cast<int64_t>(fs.f_frsize);
}

namespace {
constexpr long ext4magic = 0xEF53;

// The words of a small file of the kernel's, one per line.
bool haswordline(const std::string &text, const std::string &word) {
  for (size_t at = 0; at < text.size();) {
    // A last line without a newline ends at the end of the text; the step past it then ends the
    // loop. Whole lines are compared, so a longer option that merely begins with the word does not
    // match.
    size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, end - at, word) == 0) return true;
    at = end + 1;
  }
  return false;
}

// A small file of the kernel's whole, or "" where it cannot be read.
std::string readkernelfile(const std::string &path) { return try_read_whole(path); }

bool ext4keepsdata(dev_t dev) {
  // Device 8:1, for example, leads to /sys/dev/block/8:1/uevent; if that says DEVNAME=sda1, the
  // options are in /proc/fs/ext4/sda1/options.
  std::string node = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  std::string uevent = readkernelfile("/sys/dev/block/" + node + "/uevent");
  size_t at = uevent.find("DEVNAME=");
  if (at == std::string::npos) return false;
  at += 8;
  // Skips the 8 characters of the key and takes the rest of that line, or of the text when no
  // newline follows.
  std::string name = uevent.substr(at, uevent.find('\n', at) - at);
  if (name.empty() || name.find('/') != std::string::npos) return false;
  // A file system without a journal names no data mode.
  std::string options = readkernelfile("/proc/fs/ext4/" + name + "/options");
  return haswordline(options, "auto_da_alloc") &&
         (haswordline(options, "data=ordered") || haswordline(options, "data=journal"));
}
} // namespace

bool rename_keeps_data(const std::string &path) {
  struct statfs fs;
  struct stat st;
  // ext2 and ext3 report the same magic number, so it only opens the way to the closer look at the
  // mount's options. Any step that fails answers false.
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == ext4magic && ::stat(path.c_str(), &st) == 0 &&
         ext4keepsdata(st.st_dev);
}

bool exists_error(int err) { return err == EEXIST; }

int rename_new_error(const std::string &from, const std::string &to) {
  cutpoint("rename", to);
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

bool unsupported(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

int link_error(const std::string &from, const std::string &to) {
  cutpoint("link", to);
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int symlink_error(const std::string &target, const std::string &to) {
  // The target is stored as text and need not exist; a relative one is resolved from the directory
  // of the link.
  return ::symlink(target.c_str(), to.c_str()) == 0 ? 0 : errno;
}

namespace {
// 0 and the new file in f, or the error number.
int maketemp(const std::string &path, const std::string &prefix, std::string &tmpname, filehandle &f) {
  return freshname(path, prefix, tmpname, [&](const std::string &name) {
    int fd = opennew(name, O_WRONLY);
    if (fd < 0) return errno;
    f = filehandle(fd, name);
    return 0;
  });
}
} // namespace

filehandle create_unnamed_beside(const std::string &path) {
  // Named later through /proc: without it (a chroot) it could never be.
  static const bool procfs = ::access("/proc/self/fd", X_OK) == 0;
  if (!procfs) return {};
  std::string dir = besidedir(path) + ".";
  cutpoint("create", path);
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, datamode);
  if (fd < 0) return {};
  givetodirectory(fd, path);
  return filehandle(fd, path);
}

bool sync_open(filehandle &f) {
  cutpoint("fsync", f.path());
  return flushed(f.fd());
}

int name_unnamed(filehandle &f, const std::string &path, const std::string &prefix, std::string &tmpname) {
  cutpoint("link", path);
  int err = freshname(path, prefix, tmpname, [&](const std::string &name) { return linkopen(f, name); });
  if (err != 0) tmpname.clear();
  return err;
}

int link_unnamed(filehandle &f, const std::string &path) {
  cutpoint("link", path);
  return linkopen(f, path);
}

filehandle create_temp_beside(const std::string &path, const std::string &prefix,
                              std::string &tmpname) {
  filehandle f;
  // tmpname then holds the last name tried, which is the one the error is about.
  if (int err = maketemp(path, prefix, tmpname, f)) fail_errno(err, true, tmpname.c_str());
  return f;
}

filehandle try_create_temp_beside(const std::string &path, const std::string &prefix,
                                  std::string &tmpname) {
  filehandle f;
  // The error number is dropped and tmpname is set even on failure, so callers must test the
  // handle, not the name.
  maketemp(path, prefix, tmpname, f);
  return f;
}

void give_to_directory_owner(const std::string &path) {
  if (::geteuid() != 0) return;
  struct stat d, f;
  if (::stat(parentdir(path).c_str(), &d) != 0 || ::lstat(path.c_str(), &f) != 0) return;
  if (f.st_uid != d.st_uid || f.st_gid != d.st_gid) std::ignore = ::lchown(path.c_str(), d.st_uid, d.st_gid);
}

void copy_permissions(const std::string &from, const std::string &to) {
  struct stat st, now;
  if (::stat(from.c_str(), &st) != 0 || ::stat(to.c_str(), &now) != 0) return;
  // Owner first: a change of owner may clear set-id bits.
  if (st.st_uid != now.st_uid || st.st_gid != now.st_gid) {
    // A process without the right to give files away may still set a group it belongs to, so the
    // group is tried alone; an owner of -1 leaves the owner unchanged.
    if (::chown(to.c_str(), st.st_uid, st.st_gid) != 0) std::ignore = ::chown(to.c_str(), static_cast<uid_t>(-1), st.st_gid);
    // The mode read earlier may no longer hold after chown. With all bits set, a mode such as 0644
    // differs below and is set again, even where the two files agreed before.
    now.st_mode = static_cast<mode_t>(-1);
  }
  if ((st.st_mode & 07777) != (now.st_mode & 07777)) ::chmod(to.c_str(), st.st_mode & 07777);
}

} // namespace platform
