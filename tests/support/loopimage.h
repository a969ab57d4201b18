// An ext4 file system in an image file, on a loop device, mounted on a
// directory while the value lives (root only). The image file holds
// exactly what the kernel has written to the device, not what waits in the
// page cache of the mounted file system: a copy of it, mounted (its journal
// replayed), is what a power cut at that moment would leave.
#pragma once
#include <string>

namespace testsupport {

class loopimage {
public:
  // A fresh image of size MiB made by mkfs.ext4 with mkfsoptions, mounted
  // with mountoptions; readonly: an image that is there (a copy), mounted
  // read-only (its journal is still replayed).
  loopimage(const std::string &image, const std::string &dir, int mib, const std::string &mkfsoptions,
            const std::string &mountoptions);
  loopimage(const std::string &image, const std::string &dir); // a copy, read-only
  ~loopimage();
  loopimage(const loopimage &) = delete;
  loopimage &operator=(const loopimage &) = delete;

  bool mounted() const { return mounted_; }
  const std::string &why() const { return why_; } // why it is not
  const std::string &image() const { return image_; }
  const std::string &dir() const { return dir_; }
  // A journal commit now, as the file system makes one every commit=
  // seconds: the metadata changed so far reaches the device, and with it
  // in data=ordered the data of blocks allocated meanwhile; data still
  // waiting for its allocation stays in memory.
  void commit() const;

private:
  bool attach();
  std::string image_, dir_, why_, device_;
  int loopfd_ = -1;
  bool mounted_ = false, ownimage_ = false;
};

// The image file's bytes copied to copy; false when that failed.
bool copyimage(const std::string &image, const std::string &copy);

} // namespace testsupport
