// The hash before libcrypto's, beside it in one run: the SHA-256 the
// program carried of its own (plain rounds and the processor's SHA
// instructions), kept here only to be measured against.
//   hash_run [MiB [old-kelvra]]
// - a large file in the page cache hashed whole, old and new A B A B, the
//   median of the pair ratios and each one's speed;
// - 2,000 files of 4 KiB (the per-file cost: libcrypto's context);
// - the first hash of a run, which loads libcrypto;
// - the start of the program (its banner), this build beside an older one
//   given, and whether a run without the duplicate check loads libcrypto.
#include "benchutil.h"
#include "platform/files.h"
#include "records/filehash.h"
#include "support/board.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace oldsha {
struct sha256state {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint64_t length = 0;
  unsigned char block[64];
  size_t held = 0;
};


namespace {
// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr uint32_t k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// Ch and Maj with fewer operations than their definitions, bit for bit
// the same: (x & y) ^ (~x & z), (x & y) ^ (x & z) ^ (y & z).
constexpr uint32_t ch(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
constexpr uint32_t maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }
constexpr uint32_t bigsigma0(uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
constexpr uint32_t bigsigma1(uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
constexpr uint32_t smallsigma0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
constexpr uint32_t smallsigma1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

uint32_t load32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void store32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// One round. The eight working variables are passed in their turn's
// order, so the caller names them anew instead of moving them.
inline void round(uint32_t a, uint32_t b, uint32_t c, uint32_t &d, uint32_t e, uint32_t f, uint32_t g,
                  uint32_t &h, uint32_t kw) {
  uint32_t t1 = h + bigsigma1(e) + ch(e, f, g) + kw;
  d += t1;
  h = t1 + bigsigma0(a) + maj(a, b, c);
}

// Hashes n whole 64-byte blocks into h.
void compressplain(uint32_t h[8], const unsigned char *p, size_t n) {
  for (; n > 0; --n, p += 64) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = load32(p + 4 * t);
    for (int t = 16; t < 64; ++t)
      w[t] = smallsigma1(w[t - 2]) + w[t - 7] + smallsigma0(w[t - 15]) + w[t - 16];
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int t = 0; t < 64; t += 8) {
      round(a, b, c, d, e, f, g, hh, k[t] + w[t]);
      round(hh, a, b, c, d, e, f, g, k[t + 1] + w[t + 1]);
      round(g, hh, a, b, c, d, e, f, k[t + 2] + w[t + 2]);
      round(f, g, hh, a, b, c, d, e, k[t + 3] + w[t + 3]);
      round(e, f, g, hh, a, b, c, d, k[t + 4] + w[t + 4]);
      round(d, e, f, g, hh, a, b, c, k[t + 5] + w[t + 5]);
      round(c, d, e, f, g, hh, a, b, k[t + 6] + w[t + 6]);
      round(b, c, d, e, f, g, hh, a, k[t + 7] + w[t + 7]);
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
}
#if defined(__x86_64__)
// The same by the processor's SHA instructions, four times as fast as the
// plain rounds above: the state is held as the pairs ABEF and CDGH the
// instructions take, two rounds an instruction, and the schedule four
// words a step.
__attribute__((target("sha,sse4.1,ssse3"))) void compresshardware(uint32_t h[8], const unsigned char *p,
                                                                      size_t n) {
  const __m128i bigendian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + 4));
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; n > 0; --n, p += 64) {
    __m128i abefsaved = abef, cdghsaved = cdgh;
    __m128i w[4]; // words 4i..4i+3 of the schedule, for the last four i
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      __m128i &now = w[i % 4];
      if (i < 4) {
        now = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)), bigendian);
      } else {
        const __m128i &back1 = w[(i + 3) % 4], &back2 = w[(i + 2) % 4], &back3 = w[(i + 1) % 4];
        __m128i x = _mm_sha256msg1_epu32(now, back3);
        x = _mm_add_epi32(x, _mm_alignr_epi8(back1, back2, 4));
        now = _mm_sha256msg2_epu32(x, back1);
      }
      __m128i kw = _mm_add_epi32(now, _mm_loadu_si128(reinterpret_cast<const __m128i *>(k + 4 * i)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, kw);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(kw, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefsaved);
    cdgh = _mm_add_epi32(cdgh, cdghsaved);
  }
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(h), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// The processor's own word (cpuid), which both compilers read alike: SHA
// in leaf 7, SSSE3 and SSE4.1 in leaf 1.
bool hardwarehas() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && ((b >> 29) & 1);
}
#else
void compresshardware(uint32_t h[8], const unsigned char *p, size_t n) { compressplain(h, p, n); }
bool hardwarehas() { return false; }
#endif

std::atomic<bool> usehardware{hardwarehas()};

void compress(uint32_t h[8], const unsigned char *p, size_t n) {
  if (n == 0) return;
  if (usehardware.load(std::memory_order_relaxed)) compresshardware(h, p, n);
  else compressplain(h, p, n);
}
} // namespace


void sha256add(sha256state &s, std::string_view bytes) {
  auto p = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t n = bytes.size();
  if (n == 0) return;
  s.length += n;
  if (s.held > 0) {
    size_t take = std::min(n, sizeof s.block - s.held);
    std::memcpy(s.block + s.held, p, take);
    s.held += take;
    p += take;
    n -= take;
    if (s.held < sizeof s.block) return;
    compress(s.h, s.block, 1);
    s.held = 0;
  }
  compress(s.h, p, n / 64);
  s.held = n % 64;
  if (s.held > 0) std::memcpy(s.block, p + n - s.held, s.held);
}

std::string sha256digest(sha256state &s) {
  // The padding: a one bit, zeros up to 8 bytes short of a block's end,
  // and the length in bits, big-endian, in those 8 bytes.
  uint64_t bits = s.length * 8;
  s.block[s.held++] = 0x80;
  if (s.held > 56) {
    std::memset(s.block + s.held, 0, 64 - s.held);
    compress(s.h, s.block, 1);
    s.held = 0;
  }
  std::memset(s.block + s.held, 0, 56 - s.held);
  store32(s.block + 56, static_cast<uint32_t>(bits >> 32));
  store32(s.block + 60, static_cast<uint32_t>(bits));
  compress(s.h, s.block, 1);
  s.held = 0;
  std::string out(32, '\0');
  for (int i = 0; i < 8; ++i) store32(reinterpret_cast<unsigned char *>(out.data()) + 4 * i, s.h[i]);
  return out;
}

// The old hashfile, as it was but for its rounds.
bool samestate(const platform::fileinfo &a, const platform::fileinfo &b) {
  return a.size == b.size && a.mtime_ns == b.mtime_ns && a.dev == b.dev && a.ino == b.ino;
}

std::string hashfile(const std::string &path) {
  platform::filehandle f = platform::try_open_read(path);
  if (!f.open()) return {};
  platform::fileinfo before = platform::handle_info(f);
  sha256state sha;
  std::vector<char> buf(1 << 18);
  int64_t total = 0;
  for (;;) {
    size_t got = 0;
    if (!platform::try_read_some(f, buf.data(), buf.size(), got)) return {};
    if (got == 0) break;
    total += static_cast<int64_t>(got);
    sha256add(sha, {buf.data(), got});
  }
  platform::fileinfo after = platform::handle_info(f);
  if (!samestate(before, after) || total != after.size) return {};
  return sha256digest(sha);
}
} // namespace oldsha

namespace {
using clk = std::chrono::steady_clock;
double since(clk::time_point t) { return std::chrono::duration<double>(clk::now() - t).count(); }

void writefile(const std::string &path, const std::string &data) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::abort();
  std::fclose(f);
}

std::string randombytes(std::mt19937_64 &rng, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = rng();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

struct pair {
  double oldsec, newsec;
};

// Old then new, A B A B, both checked to give the same digest.
void sidebyside(const char *what, int pairs, double bytes, const std::vector<std::string> &paths) {
  std::vector<double> ratios, olds, news;
  for (int round = 0; round < pairs; ++round) {
    std::string a, b;
    auto t = clk::now();
    for (auto &p : paths) a += oldsha::hashfile(p);
    double o = since(t);
    t = clk::now();
    for (auto &p : paths) b += hashfile(p).digest;
    double n = since(t);
    if (a != b) {
      std::printf("the digests differ\n");
      std::exit(1);
    }
    olds.push_back(o);
    news.push_back(n);
    ratios.push_back(n / o);
  }
  double mib = bytes / (1024.0 * 1024.0);
  std::printf("%s: old %.0f MiB/s (%.2f ms), libcrypto %.0f MiB/s (%.2f ms), libcrypto/old time %.3f (median of %d pairs)\n",
              what, mib / benchutil::median(olds), 1000 * benchutil::median(olds), mib / benchutil::median(news),
              1000 * benchutil::median(news), benchutil::median(ratios), pairs);
}

// The median wall time of the program's banner, in ms.
double startms(const std::string &bin, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) t.push_back(benchutil::wallrun({bin}, "/").seconds * 1000);
  return benchutil::median(t);
}

// Whether the dynamic linker maps libcrypto for a run of the banner.
bool loadsatstart(const std::string &bin) {
  std::string cmd = "LD_DEBUG=libs '" + bin + "' 2>&1 >/dev/null | grep -c libcrypto";
  std::FILE *p = popen(cmd.c_str(), "r");
  char line[32] = "0";
  if (p) {
    if (!std::fgets(line, sizeof line, p)) line[0] = '0';
    pclose(p);
  }
  return std::atoi(line) > 0;
}
} // namespace

int main(int argc, char **argv) {
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  testsupport::tempboard b;
  std::mt19937_64 rng(7);
  writefile(b.path("big"), randombytes(rng, mib << 20));
  std::printf("processor SHA instructions: %s\n", oldsha::hardwarehas() ? "yes" : "no");
  // The first hash of a run loads libcrypto: what an upload run with the
  // duplicate check pays once.
  writefile(b.path("first"), randombytes(rng, 4096));
  oldsha::hashfile(b.path("first"));
  auto t = clk::now();
  hashfile(b.path("first"));
  std::printf("first hash of a run (loads libcrypto): %.3f ms\n", 1000 * since(t));
  hashfile(b.path("big")); // into the page cache
  char what[64];
  std::snprintf(what, sizeof what, "a file of %zu MiB", mib);
  sidebyside(what, 9, double(mib << 20), {b.path("big")});
  std::vector<std::string> small;
  for (int i = 0; i < 2000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "s%d", i);
    small.push_back(b.path(name));
    writefile(small.back(), randombytes(rng, 4096));
  }
  sidebyside("2000 files of 4 KiB", 9, 2000.0 * 4096, small);
  std::vector<std::pair<std::string, std::string>> bins;
  if (argc > 2) bins.emplace_back("older build", argv[2]);
  bins.emplace_back("this build", KELVRA_BIN);
  for (int round = 0; round < 2; ++round) // the second round's figures are printed
    for (auto &[label, bin] : bins) {
      double ms = startms(bin, 300);
      if (round == 1)
        std::printf("start of %s (banner, median of 300): %.3f ms; libcrypto mapped at start: %s\n", label.c_str(), ms,
                    loadsatstart(bin) ? "yes" : "no");
    }
  return 0;
}
