/*
 * Builds LHA archives in memory. For each entry lzharchive joins a fixed part and a chain of
 * extensions into a header, its numbers written low byte first by le, and puts the data behind it
 * unpacked. lhacrc runs twice per entry, first over the data and then over the finished header.
 */
#include "support/lzhfile.h"

namespace testsupport {

namespace {
// CRC-16 as LHA computes it for its level-2 headers.
uint16_t lhacrc(const std::string &bytes) {
  uint16_t c = 0;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
  }
  return c;
}

std::string le(uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}
} // namespace

std::string lzharchive(const std::vector<lzhentry> &entries) {
  std::string out;
  for (const lzhentry &e : entries) {
    bool link = (e.mode & 0170000) == 0120000;
    std::vector<std::string> exts = {std::string(3, '\0'), "\x01" + e.name, "\x50" + le(e.mode, 2)};
    if (!e.dir.empty()) {
      std::string dir = e.dir + "/";
      for (char &c : dir)
        if (c == '/') c = '\xff';
      exts.push_back("\x02" + dir);
    }
    std::string chain;
    // Each size counts its own two bytes, so the 3-byte CRC extension gets a 5; a size of 0 ends
    // the chain.
    for (const std::string &x : exts) chain += le(static_cast<uint32_t>(x.size() + 2), 2) + x;
    chain += le(0, 2);
    std::string fixed = std::string(link ? "-lhd-" : "-lh0-") + le(static_cast<uint32_t>(e.data.size()), 4) +
                        le(static_cast<uint32_t>(e.data.size()), 4) + le(0x5a000000, 4) + "\x20\x02" +
                        le(lhacrc(e.data), 2) + "U";
    std::string header = le(static_cast<uint32_t>(2 + fixed.size() + chain.size()), 2) + fixed + chain;
    uint16_t crc = lhacrc(header); // over the header with its own CRC still zero
    // The fixed part has 22 bytes, so the chain starts at 24; behind its first size (2 bytes) and
    // type (1 byte) the CRC lies at 27.
    size_t at = 2 + fixed.size() + 3;
    header[at] = static_cast<char>(crc & 0xff);
    header[at + 1] = static_cast<char>(crc >> 8);
    out += header + e.data;
  }
  return out + std::string(1, '\0');
}

} // namespace testsupport
