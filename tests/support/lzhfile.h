// LHA archives written byte for byte, for entries no tool writes on
// purpose: links and names climbing out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// One entry of an LHA archive as Unix LHA writes it: its directory (parts
// joined with '/', written with LHA's 0xFF), its name ("name|target" for a
// link) and its mode.
struct lzhentry {
  std::string dir, name, data;
  uint32_t mode = 0100644;
};

// An LHA archive of entries stored with level-2 headers.
std::string lzharchive(const std::vector<lzhentry> &entries);

} // namespace testsupport
