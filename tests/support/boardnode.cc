/*
 * Builds status records of 88 bytes and writes or reads one by its position in the file. Both
 * directions use positioned calls at (node - 1) * 88, so the records of other nodes stay untouched
 * and nodes count from 1.
 */
#include "support/boardnode.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

std::string boardnoderec(uint8_t status, uint16_t speed, const std::string &name, unsigned char board) {
  std::string rec(88, static_cast<char>(board));
  rec[3] = static_cast<char>(status);
  rec[4] = static_cast<char>(speed & 0xff);
  rec[5] = static_cast<char>(speed >> 8);
  std::string field = name.substr(0, 46);
  // Pads a short name with zeros, so the bytes behind it do not keep the filler; the field takes
  // bytes 12 to 57.
  field.resize(46, '\0');
  rec.replace(12, 46, field);
  return rec;
}

// Only system calls: this also runs beside the threads of a test.
bool boardwritenode(const std::string &path, int node, const std::string &rec) {
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ssize_t w;
  // Node 9 lands at offset 704. In a shorter file the gap before it reads as zeros.
  do w = ::pwrite(fd, rec.data(), rec.size(), static_cast<off_t>(node - 1) * 88);
  while (w < 0 && errno == EINTR);
  ::close(fd);
  return w == static_cast<ssize_t>(rec.size());
}

std::string boardreadnode(const std::string &path, int node) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  std::string rec(88, '\0');
  ssize_t r;
  do r = ::pread(fd, rec.data(), rec.size(), static_cast<off_t>(node - 1) * 88);
  while (r < 0 && errno == EINTR);
  ::close(fd);
  // A file that ends inside the record counts as having none.
  return r == 88 ? rec : std::string();
}

} // namespace testsupport
