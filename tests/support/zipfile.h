// ZIP archives written byte for byte, for entries no zip tool writes on
// purpose: names of any bytes and length (a NUL, "/", 300 bytes), two
// entries of one name, Unix modes such as a directory no one can search.
// Every entry is stored (uncompressed).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct zipentry {
  std::string name, data;
  uint32_t mode = 0100644; // a name ending in '/' is a directory
};

std::string storedzip(const std::vector<zipentry> &entries);
// CRC-32 as ZIP and RAR compute it.
uint32_t crc32of(const std::string &data);
// v's low 16 or 32 bits appended to s, least significant byte first, as
// both formats store numbers.
void put16(std::string &s, uint32_t v);
void put32(std::string &s, uint32_t v);

} // namespace testsupport
