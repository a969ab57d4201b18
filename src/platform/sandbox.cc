#include "platform/sandbox.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {
// The kernel's interface, as <linux/landlock.h> of newer kernels has it;
// the headers of an older system may lack the later rights.
constexpr unsigned createversion = 1U << 0;
constexpr int rulepathbeneath = 1;

constexpr uint64_t writefile = 1ULL << 1;
constexpr uint64_t removedir = 1ULL << 4;
constexpr uint64_t removefile = 1ULL << 5;
constexpr uint64_t makechar = 1ULL << 6;
constexpr uint64_t makedir = 1ULL << 7;
constexpr uint64_t makereg = 1ULL << 8;
constexpr uint64_t makesock = 1ULL << 9;
constexpr uint64_t makefifo = 1ULL << 10;
constexpr uint64_t makeblock = 1ULL << 11;
constexpr uint64_t makesym = 1ULL << 12;
constexpr uint64_t refer = 1ULL << 13;    // version 2: links and renames across directories
constexpr uint64_t truncate = 1ULL << 14; // version 3

// Only the first field: a kernel takes the size of the version it knows.
struct rulesetattr {
  uint64_t handled_access_fs;
};

struct __attribute__((packed)) pathbeneathattr {
  uint64_t allowed_access;
  int32_t parent_fd;
};

// Every way of changing the file system this kernel's version can refuse.
uint64_t writerights(int abi) {
  uint64_t r = writefile | removedir | removefile | makechar | makedir | makereg | makesock | makefifo |
               makeblock | makesym;
  if (abi >= 2) r |= refer;
  if (abi >= 3) r |= truncate;
  return r;
}

int addrule(int ruleset, const std::string &path, uint64_t rights) {
  int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return errno;
  pathbeneathattr rule{rights, fd};
  int err = ::syscall(SYS_landlock_add_rule, ruleset, rulepathbeneath, &rule, 0) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}
} // namespace

sandboxsupport sandbox_support() {
  static const sandboxsupport known = [] {
    long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, createversion);
    return abi > 0 ? sandboxsupport{static_cast<int>(abi), false} : sandboxsupport{0, errno == EOPNOTSUPP};
  }();
  return known;
}

writeconfinement::~writeconfinement() {
  if (fd_ >= 0) ::close(fd_);
}

int writeconfinement::prepare(const std::vector<std::string> &writable) {
  int abi = sandbox_support().abi;
  if (abi == 0) return 0;
  uint64_t rights = writerights(abi);
  rulesetattr attr{rights};
  int fd = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (fd < 0) return errno;
  // Where every program sends what it is not to show.
  int err = addrule(fd, "/dev/null", rights & (writefile | truncate));
  for (const std::string &dir : writable) {
    if (err) break;
    err = addrule(fd, dir, rights);
  }
  if (err) {
    ::close(fd);
    return err;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return 0;
}

int writeconfinement::enter() const {
  if (fd_ < 0) return 0;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_landlock_restrict_self, fd_, 0) != 0) return errno;
  return 0;
}

} // namespace platform
