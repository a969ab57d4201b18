/*
 * Makes a directory refuse new files while an object lives. Root isn't bound by permission bits,
 * so for root the immutable attribute is set instead.
 */
#include "support/unwritable.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {
std::string quoted(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Whether a new file can still be made in dir.
bool takesfiles(const std::string &dir) {
  std::string probe = dir + "/.probe";
  int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}
} // namespace

unwritabledir::unwritabledir(const std::string &dir) : dir_(dir) {
  if (::geteuid() == 0) (void)!std::system(("chattr +i " + quoted(dir) + " 2>/dev/null").c_str());
  else ::chmod(dir.c_str(), 0555);
  // Found by trying, because chattr may be missing or the file system may not support the
  // attribute.
  locked_ = !takesfiles(dir);
}

// Undone so that the directory can be filled or removed again.
unwritabledir::~unwritabledir() {
  if (::geteuid() == 0) (void)!std::system(("chattr -i " + quoted(dir_) + " 2>/dev/null").c_str());
  else ::chmod(dir_.c_str(), 0755);
}

} // namespace testsupport
