/*
 * Computes SHA-256 digests through libcrypto's function table, of a file in blocks or of a string
 * in one go, and spells raw digests in hex. A file's digest counts only if its state on the open
 * handle is the same before and after the read loop.
 */
#include "records/filehash.h"
#include "platform/files.h"
#include "records/cryptolib.h"

#include <memory>
#include <vector>

namespace {
// Large reads: the hash, not the system calls, should be the cost.
constexpr size_t blocksize = 1 << 18;

struct ctxfree {
  void operator()(EVP_MD_CTX *c) const { cryptolib::load()->ctx_free(c); }
};
using digestctx = std::unique_ptr<EVP_MD_CTX, ctxfree>;

bool samestate(const platform::fileinfo &a, const platform::fileinfo &b) {
  // The change time is not compared, so a chmod or rename during the read does not spoil the hash.
  return a.size == b.size && a.mtime_ns == b.mtime_ns && a.dev == b.dev && a.ino == b.ino;
}
} // namespace

filehash hashfile(const std::string &path) {
  filehash h;
  const cryptolib::api *c = cryptolib::load();
  if (!c) return h;
  platform::filehandle f = platform::try_open_read(path);
  if (!f.open()) return h;
  // Asked of the handle, not the path, so another file renamed onto path meanwhile cannot mix in.
  platform::fileinfo before = platform::handle_info(f);
  digestctx sha(c->ctx_new());
  if (!sha || !c->init(sha.get(), c->sha256, nullptr)) return h;
  std::vector<char> buf(blocksize);
  int64_t total = 0;
  for (;;) {
    size_t got = 0;
    if (!platform::try_read_some(f, buf.data(), buf.size(), got)) return h;
    if (got == 0) break;
    total += static_cast<int64_t>(got);
    if (!c->update(sha.get(), buf.data(), got)) return h;
  }
  platform::fileinfo after = platform::handle_info(f);
  if (!samestate(before, after) || total != after.size) return h;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!c->final_ex(sha.get(), digest, &length) || length != 32) return h;
  // Set only here: every earlier return leaves ok false and the digest empty.
  h.ok = true;
  h.digest.assign(reinterpret_cast<const char *>(digest), length);
  h.size = after.size;
  h.mtime_ns = after.mtime_ns;
  h.ctime_ns = after.ctime_ns;
  h.dev = after.dev;
  h.ino = after.ino;
  return h;
}

std::string hashtext(const std::string &text) {
  const cryptolib::api *c = cryptolib::load();
  if (!c) return {};
  digestctx sha(c->ctx_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A digest step that fails also gives "".
  if (!sha || !c->init(sha.get(), c->sha256, nullptr) || !c->update(sha.get(), text.data(), text.size()) ||
      !c->final_ex(sha.get(), digest, &length) || length != 32)
    return {};
  return std::string(reinterpret_cast<const char *>(digest), length);
}

std::string hexdigest(const std::string &digest) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    // High half first: byte 0xa7 gives "a7". As a signed char it would index before hex.
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}
