#include "records/filehash.h"
#include "platform/files.h"

#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace {
struct ctxfree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

// Large reads: the hash, not the system calls, should be the cost.
constexpr size_t blocksize = 1 << 18;

bool samestate(const platform::fileinfo &a, const platform::fileinfo &b) {
  return a.size == b.size && a.mtime_ns == b.mtime_ns && a.dev == b.dev && a.ino == b.ino;
}
} // namespace

filehash hashfile(const std::string &path) {
  filehash h;
  platform::filehandle f = platform::try_open_read(path);
  if (!f.open()) return h;
  platform::fileinfo before = platform::handle_info(f);
  std::unique_ptr<EVP_MD_CTX, ctxfree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return h;
  std::vector<char> buf(blocksize);
  int64_t total = 0;
  for (;;) {
    size_t got = 0;
    if (!platform::try_read_some(f, buf.data(), buf.size(), got)) return h;
    if (got == 0) break;
    total += static_cast<int64_t>(got);
    if (EVP_DigestUpdate(ctx.get(), buf.data(), got) != 1) return h;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return h;
  platform::fileinfo after = platform::handle_info(f);
  if (!samestate(before, after) || total != after.size) return h;
  h.ok = true;
  h.digest.assign(reinterpret_cast<char *>(md), len);
  h.size = after.size;
  h.mtime_ns = after.mtime_ns;
  h.dev = after.dev;
  h.ino = after.ino;
  return h;
}

std::string hexdigest(const std::string &digest) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}
