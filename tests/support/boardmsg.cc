/*
 * Packs, appends and parses message records of 84 bytes: two 16-bit numbers, then 80 bytes of
 * text. boardsend builds one record with boardrecord and leaves the writing to boardsendall, which
 * takes any run of packed records. boardread unpacks at the same offsets, so a change of layout
 * has to be made in both places.
 */
#include "support/boardmsg.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

std::string boardrecord(uint16_t fromnode, uint16_t filter, const std::string &text) {
  std::string rec(84, '\0');
  rec[0] = static_cast<char>(fromnode & 0xff);
  rec[1] = static_cast<char>(fromnode >> 8);
  rec[2] = static_cast<char>(filter & 0xff);
  rec[3] = static_cast<char>(filter >> 8);
  // Replaces as many bytes as it inserts, so the record stays at 84: "hi" fills bytes 4 and 5, and
  // a text of 100 characters fills 4 to 83.
  rec.replace(4, std::min<size_t>(text.size(), 80), text.substr(0, 80));
  return rec;
}

// Only system calls: this also runs in a child forked from a test.
bool boardsend(const std::string &path, uint16_t fromnode, uint16_t filter, const std::string &text) {
  return boardsendall(path, boardrecord(fromnode, filter, text));
}

bool boardsendall(const std::string &path, const std::string &records) {
  int fd;
  // O_APPEND moves each write to the current end of the file, so a record added by another process
  // meanwhile is not overwritten.
  do fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ssize_t w;
  do w = ::write(fd, records.data(), records.size());
  while (w < 0 && errno == EINTR);
  ::close(fd);
  return w == static_cast<ssize_t>(records.size());
}

std::vector<boardmsg> boardread(const std::string &path) {
  std::vector<boardmsg> out;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // An incomplete record at the end is left out: 200 bytes give the records at 0 and 84 only.
  for (size_t i = 0; i + 84 <= data.size(); i += 84) {
    // Without the unsigned char step a byte such as 0xFF could be sign-extended and spoil the
    // other half of the number.
    auto b = [&](size_t k) { return static_cast<uint16_t>(static_cast<unsigned char>(data[i + k])); };
    boardmsg m;
    m.fromnode = static_cast<uint16_t>(b(0) | b(1) << 8);
    m.filter = static_cast<uint16_t>(b(2) | b(3) << 8);
    size_t n = 0;
    while (n < 80 && data[i + 4 + n] != '\0') ++n;
    m.text = data.substr(i + 4, n);
    out.push_back(m);
  }
  return out;
}

} // namespace testsupport
