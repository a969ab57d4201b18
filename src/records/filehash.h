// SHA-256 of a file's bytes (libcrypto's, records/cryptolib.h), as
// sha256sum gives it.
#pragma once
#include <cstdint>
#include <string>

struct filehash {
  bool ok = false;     // the file was read whole and did not change meanwhile
  std::string digest;  // 32 bytes
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  uint64_t dev = 0, ino = 0;
};

// The hash of the file at path with the size and time it had while it was
// read. Not ok when it cannot be opened or read, or when it was changed
// while it was read (its hash would then be that of no state it was in),
// or when libcrypto cannot be loaded.
filehash hashfile(const std::string &path);
// The SHA-256 digest (32 bytes) of text; "" when libcrypto cannot be loaded.
std::string hashtext(const std::string &text);
// The digest as 64 lower-case hexadecimal digits.
std::string hexdigest(const std::string &digest);
