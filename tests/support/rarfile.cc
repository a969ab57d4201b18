#include "support/rarfile.h"

#include <cstdint>

namespace testsupport {

namespace {
uint32_t crc32(const std::string &data) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put16(std::string &s, uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string &s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// A block: its header CRC (the low half of the CRC-32 of the rest of the
// header), then the header from its type byte on.
std::string block(const std::string &header) {
  std::string b;
  put16(b, crc32(header) & 0xffff);
  return b + header;
}
} // namespace

std::string storedrar(const std::vector<std::pair<std::string, std::string>> &files) {
  std::string out("Rar!\x1a\x07\x00", 7);
  std::string main;
  main += '\x73';   // archive header
  put16(main, 0);   // flags
  put16(main, 13);  // header size
  put16(main, 0);
  put32(main, 0);
  out += block(main);
  for (auto &[name, data] : files) {
    std::string dosname = name;
    for (char &c : dosname)
      if (c == '/') c = '\\';
    std::string h;
    h += '\x74';          // file header
    put16(h, 0x8000);     // the data size follows
    put16(h, static_cast<uint32_t>(32 + dosname.size()));
    put32(h, static_cast<uint32_t>(data.size())); // packed
    put32(h, static_cast<uint32_t>(data.size())); // unpacked
    h += '\x00';          // written on MS-DOS
    put32(h, crc32(data));
    put32(h, 0x58210000); // 2024-01-01 00:00
    h += '\x14';          // version 2.0 to unpack
    h += '\x30';          // stored
    put16(h, static_cast<uint32_t>(dosname.size()));
    put32(h, 0x20);       // archive attribute
    out += block(h + dosname) + data;
  }
  std::string end;
  end += '\x7b';
  put16(end, 0x4000);
  put16(end, 7);
  return out + block(end);
}

} // namespace testsupport
