/*
 * Builds a ZIP archive in memory by appending little-endian fields to strings. storedzip goes once
 * over the entries, growing the local part and the central directory side by side, then joins them
 * and adds the end record. Both headers of an entry take their shared fields from common, so they
 * agree.
 */
#include "support/zipfile.h"

namespace testsupport {

void put16(std::string &s, uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string &s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

uint32_t crc32of(const std::string &data) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

namespace {
// The fields a local and a central header share, from "version needed" on.
std::string common(const zipentry &e) {
  std::string h;
  put16(h, 10);         // version needed
  put16(h, 0);          // flags
  put16(h, 0);          // stored
  put32(h, 0x58210000); // 2024-01-01 00:00
  put32(h, crc32of(e.data));
  put32(h, static_cast<uint32_t>(e.data.size()));
  put32(h, static_cast<uint32_t>(e.data.size()));
  put16(h, static_cast<uint32_t>(e.name.size()));
  put16(h, 0); // no extra field
  return h;
}
} // namespace

std::string storedzip(const std::vector<zipentry> &entries) {
  std::string out, central;
  for (const zipentry &e : entries) {
    // Taken before the local header is appended, since the central record must point at that
    // header's first byte.
    uint32_t offset = static_cast<uint32_t>(out.size());
    out += std::string("PK\x03\x04", 4) + common(e) + e.name + e.data;
    central += std::string("PK\x01\x02", 4);
    put16(central, 0x0314); // made by Unix, version 2.0
    central += common(e);
    put16(central, 0); // no comment
    put16(central, 0); // disk 0
    put16(central, 0); // internal attributes
    uint32_t mode = e.mode;
    // A name such as "d/" with the default 0100644 becomes 040755; a mode already marked as a
    // directory keeps its bits.
    if (!e.name.empty() && e.name.back() == '/' && (mode & 0170000) != 0040000) mode = 040755;
    put32(central, mode << 16 | ((mode & 0170000) == 0040000 ? 0x10 : 0));
    put32(central, offset);
    central += e.name;
  }
  std::string end("PK\x05\x06", 4);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<uint32_t>(entries.size()));
  put16(end, static_cast<uint32_t>(entries.size()));
  put32(end, static_cast<uint32_t>(central.size()));
  put32(end, static_cast<uint32_t>(out.size()));
  put16(end, 0);
  return out + central + end;
}

} // namespace testsupport
