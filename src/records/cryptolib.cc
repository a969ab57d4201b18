#include "records/cryptolib.h"
#include "base/stop.h"
#include "platform/console.h"
#include "platform/library.h"

#include <mutex>

namespace cryptolib {
namespace {
const char *const library = "libcrypto.so.3";

// Zero until loaded, set by the loader and not at the start of every run.
constinit api loaded{};
bool complete = false;

void loadall() {
  api &a = loaded;
  using platform::library_take;
  complete = library_take(a.init_crypto, library, "OPENSSL_init_crypto") &&
             library_take(a.md_fetch, library, "EVP_MD_fetch") &&
             library_take(a.ctx_new, library, "EVP_MD_CTX_new") &&
             library_take(a.ctx_free, library, "EVP_MD_CTX_free") &&
             library_take(a.init, library, "EVP_DigestInit_ex") &&
             library_take(a.update, library, "EVP_DigestUpdate") &&
             library_take(a.final_ex, library, "EVP_DigestFinal_ex");
  // The machine's openssl.cnf is not read: a digest of files to compare
  // needs none of it, and reading it cost each upload run 0.3 ms. The
  // digest is fetched once, not looked up again at each file's start.
  if (complete && a.init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr))
    a.sha256 = a.md_fetch(nullptr, "SHA256", nullptr);
  complete = complete && a.sha256 != nullptr;
  // Said once: each file would otherwise be reported as unreadable.
  if (!complete) problemline(std::string(library) + ": cannot be loaded; no file can be hashed for the duplicate check.");
}
} // namespace

const api *load() {
  static std::once_flag once;
  std::call_once(once, loadall);
  return complete ? &loaded : nullptr;
}

} // namespace cryptolib
