// The board's side of the node message files: records written and read
// byte for byte the way the board does it (open, append one record, close;
// no lock).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct boardmsg {
  uint16_t fromnode = 0;
  uint16_t filter = 0;
  std::string text; // the field up to its first zero byte
};

// The 84 bytes: from node and filter little-endian, the text zero-padded
// (cut to 80, no terminator at 80).
std::string boardrecord(uint16_t fromnode, uint16_t filter, const std::string &text);
// Appends one record as the board does; false when that failed.
bool boardsend(const std::string &path, uint16_t fromnode, uint16_t filter, const std::string &text);
// Appends several records in one write, as a board that sends them at
// once: a receiver finds all of them in one pass.
bool boardsendall(const std::string &path, const std::string &records);
// Every whole record of the file; empty when it is missing.
std::vector<boardmsg> boardread(const std::string &path);

} // namespace testsupport
