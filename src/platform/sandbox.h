// Confining what a child program may write, through the kernel's own
// unprivileged sandbox (Landlock, Linux 5.13 and later).
//
// An archiver writes where the names inside an archive tell it: an entry
// "a/../../../bbs/msgpost" lands outside its directory with some tools,
// whatever Kelvra checks before or after. Confined, the child (and all it
// starts) may create, change, rename or remove files only below the
// directories it is given, and write /dev/null; reading and running
// programs stay as they were. A confinement can only be narrowed, never
// left, by the child or what it runs.
#pragma once
#include <string>
#include <vector>

namespace platform {

// The Landlock version this kernel offers, 0 when it offers none: built
// without it, or with it turned off at boot (turnedoff). Asked once.
struct sandboxsupport {
  int abi = 0;
  bool turnedoff = false;
};
sandboxsupport sandbox_support();

// A ruleset made ready in the parent, entered by the child between fork
// and exec. Made with a kernel that has no Landlock, it confines nothing.
class writeconfinement {
public:
  writeconfinement() = default;
  ~writeconfinement();
  writeconfinement(const writeconfinement &) = delete;
  writeconfinement &operator=(const writeconfinement &) = delete;

  // The rules for writes below each directory, each opened now: 0, or the
  // error number of the first one that cannot be (the child must then not
  // start, unconfined or not). Without Landlock: 0, and active() false.
  int prepare(const std::vector<std::string> &writable);
  bool active() const { return fd_ >= 0; }
  // In the child: no new privileges, then the ruleset. 0 or the error
  // number. Only system calls, so it is safe after a fork.
  int enter() const;

private:
  int fd_ = -1;
};

} // namespace platform
