// libcrypto, whose SHA-256 the duplicate check stores and compares, loaded
// the first time a file is hashed: most runs hash nothing (no duplicate
// check), and a large library loaded at every start would cost each
// upload its time.
#pragma once
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace cryptolib {

// The functions the hash uses, as the library declares them, and the
// digest, fetched once.
struct api {
  decltype(&::OPENSSL_init_crypto) init_crypto;
  decltype(&::EVP_MD_fetch) md_fetch;
  decltype(&::EVP_MD_CTX_new) ctx_new;
  decltype(&::EVP_MD_CTX_free) ctx_free;
  decltype(&::EVP_DigestInit_ex) init;
  decltype(&::EVP_DigestUpdate) update;
  decltype(&::EVP_DigestFinal_ex) final_ex;
  EVP_MD *sha256 = nullptr;
};

// The library's functions, loaded on the first call; null (and a line
// that says so) when the library (libcrypto.so.3), one of them or its
// SHA-256 cannot be had.
const api *load();

} // namespace cryptolib
