#include "support/rarfile.h"
#include "support/zipfile.h"

#include <cstdint>

namespace testsupport {

namespace {
uint32_t crc32(const std::string &data) { return crc32of(data); }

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

namespace {
// A RAR 5 number: seven bits a byte, low first, the top bit set while more follow.
std::string vint(uint64_t v) {
  std::string out;
  do {
    char b = static_cast<char>(v & 0x7f);
    v >>= 7;
    out += v ? static_cast<char>(b | 0x80) : b;
  } while (v);
  return out;
}

// A RAR 5 header: its CRC-32, its size, then the body from the type on.
std::string header5(const std::string &body) {
  std::string sized = vint(body.size()) + body, out;
  put32(out, crc32(sized));
  return out + sized;
}
} // namespace

std::string rar5volume(const std::vector<std::pair<std::string, std::string>> &files) {
  std::string out("Rar!\x1a\x07\x01\x00", 8);
  out += header5(vint(1) + vint(0) + vint(1)); // main header: a volume, the first
  for (size_t i = 0; i < files.size(); ++i) {
    const auto &[name, data] = files[i];
    bool split = i + 1 == files.size();
    std::string part = split ? data.substr(0, data.size() / 2) : data;
    std::string body = vint(2) + vint(0x0002 | (split ? 0x0010 : 0)) + vint(part.size());
    body += vint(split ? 0 : 0x0004) + vint(data.size()) + vint(0x20); // flags: CRC when whole; size; attributes
    if (!split) put32(body, crc32(data));
    body += vint(0) + vint(0) + vint(name.size()) + name; // stored, on Windows
    out += header5(body) + part;
  }
  return out + header5(vint(5) + vint(0) + vint(1)); // end: more volumes follow
}

} // namespace testsupport
