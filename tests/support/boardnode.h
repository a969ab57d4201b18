// The board's side of the node status file bbbsnode: 88-byte records built,
// written in place and read byte for byte the way the board does it (open,
// one write at the record's offset, close; no lock).
#pragma once
#include <cstdint>
#include <string>

namespace testsupport {

// A record as the board writes it: status code, speed (little-endian) and
// the name zero-padded (cut to 46); every other byte is board, so that a
// byte someone else changes shows.
std::string boardnoderec(uint8_t status, uint16_t speed, const std::string &name,
                         unsigned char board = 0xA5);
// Writes rec as record node (from 1); false when that failed. The file is
// created when missing, never truncated.
bool boardwritenode(const std::string &path, int node, const std::string &rec);
// Record node; empty when the file holds none.
std::string boardreadnode(const std::string &path, int node);

} // namespace testsupport
