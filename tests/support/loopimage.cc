/*
 * Makes ext4 file systems whose device contents can be copied at a chosen moment. One constructor
 * builds and mounts a new image, the other mounts an existing one read-only, and both get their
 * loop device from attach(). A step that fails leaves its reason in why_ and mounted_ false.
 * Calling commit() before copyimage() brings the journal's state into the copy.
 */
#include "support/loopimage.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

loopimage::loopimage(const std::string &image, const std::string &dir, int mib, const std::string &mkfsoptions,
                     const std::string &mountoptions)
    : image_(image), dir_(dir), ownimage_(true) {
  if (::geteuid() != 0) {
    why_ = "not root";
    return;
  }
  ::unlink(image.c_str());
  int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // The cast comes before the shift, so 2048 MiB and more do not overflow an int; 64 gives
  // 67108864 bytes.
  bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(mib) << 20) == 0;
  if (fd >= 0) ::close(fd);
  if (!sized) {
    why_ = "cannot make " + image;
    return;
  }
  std::string make = "mkfs.ext4 -q -F " + mkfsoptions + " '" + image + "' > /dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    why_ = "mkfs.ext4 failed (or is missing)";
    return;
  }
  if (!attach()) return;
  mounted_ = ::mount(device_.c_str(), dir.c_str(), "ext4", 0, mountoptions.c_str()) == 0;
  if (!mounted_) why_ = "cannot mount " + device_ + " with " + mountoptions + ": " + std::strerror(errno);
}

loopimage::loopimage(const std::string &image, const std::string &dir) : image_(image), dir_(dir) {
  if (!attach()) return;
  mounted_ = ::mount(device_.c_str(), dir.c_str(), "ext4", MS_RDONLY, "") == 0;
  if (!mounted_) why_ = "cannot mount the copy " + image + ": " + std::strerror(errno);
}

loopimage::~loopimage() {
  // A mount still in use refuses the plain unmount; the lazy one takes it out of the tree at once
  // and finishes when its last user is gone.
  if (mounted_ && ::umount2(dir_.c_str(), 0) != 0) ::umount2(dir_.c_str(), MNT_DETACH);
  if (loopfd_ >= 0) {
    ::ioctl(loopfd_, LOOP_CLR_FD, 0);
    ::close(loopfd_);
  }
  if (ownimage_) ::unlink(image_.c_str());
}

void loopimage::commit() const {
  // A byte written to a file of the test's own and flushed: ext4 commits
  // the whole running transaction for it.
  std::string path = dir_ + "/.cutcommit";
  // Appending makes the file grow with each call, so fsync has a change of size to commit every
  // time.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::write(fd, "c", 1) == 1) ::fsync(fd);
  ::close(fd);
}

bool loopimage::attach() {
  if (::geteuid() != 0) {
    why_ = "not root";
    return false;
  }
  int ctl = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (ctl < 0) {
    why_ = "no /dev/loop-control: loop devices cannot be made here";
    return false;
  }
  int file = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
  // Others on the machine take free devices too (the same free one, at
  // times), and a device just made may still lack its node: then again,
  // for a while.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (file >= 0 && loopfd_ < 0 && std::chrono::steady_clock::now() < until) {
    int n = ::ioctl(ctl, LOOP_CTL_GET_FREE);
    std::string dev = "/dev/loop" + std::to_string(n);
    int fd = n < 0 ? -1 : ::open(dev.c_str(), O_RDWR | O_CLOEXEC);
    // Another process may have taken device n since it was offered; LOOP_SET_FD then fails and the
    // next round asks for a number again.
    if (fd < 0 || ::ioctl(fd, LOOP_SET_FD, file) != 0) {
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(10 + n % 7));
      continue;
    }
    struct loop_info64 info {};
    // With this flag the kernel frees the device after its last close, so loopfd_ stays open to
    // hold it until the mount.
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    std::strncpy(reinterpret_cast<char *>(info.lo_file_name), image_.c_str(), LO_NAME_SIZE - 1);
    ::ioctl(fd, LOOP_SET_STATUS64, &info);
    loopfd_ = fd;
    device_ = dev;
  }
  if (file >= 0) ::close(file);
  ::close(ctl);
  if (loopfd_ < 0) why_ = "no loop device could be set up here";
  return loopfd_ >= 0;
}

bool copyimage(const std::string &image, const std::string &copy) {
  int in = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  ::unlink(copy.c_str());
  int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  struct stat st {};
  ok = ok && ::fstat(in, &st) == 0;
  // One call may copy less than asked, so the rest is asked for again; 0 before the end counts as
  // failure. An empty image copies nothing and succeeds.
  for (off_t left = st.st_size; ok && left > 0;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    ok = n > 0;
    if (ok) left -= n;
  }
  if (out >= 0) ::close(out);
  ::close(in);
  return ok;
}

} // namespace testsupport
