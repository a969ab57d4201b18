// SHA-256 of a stream of bytes, fed in pieces of any size: the digest the
// duplicate check stores and compares, byte for byte that of sha256sum.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sha256state {
  // The initial hash value: the first 32 bits of the fractional parts of
  // the square roots of the first eight primes.
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint64_t length = 0;       // bytes fed so far
  unsigned char block[64];   // a block begun and not yet hashed
  size_t held = 0;           // bytes of it
};

// Feeds bytes; whole blocks are hashed straight from them.
void sha256add(sha256state &s, std::string_view bytes);
// The 32-byte digest of everything fed. The state is spent: start a new
// one for another stream.
std::string sha256digest(sha256state &s);
// Whether the processor has SHA instructions of its own; they are used
// where it has. The tests turn them off to check the plain rounds too.
bool sha256_hardware();
void sha256_usehardware(bool on);
