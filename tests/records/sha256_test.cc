#include "records/filehash.h"
#include "records/sha256.h"

#include <gtest/gtest.h>
#include <string>

namespace {
// Bytes 0, 1, 2, ... n-1 (mod 256).
std::string counting(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i);
  return s;
}

// The digest of message fed in pieces of the given size (0: all at once).
std::string digestinpieces(const std::string &message, size_t piece) {
  sha256state s;
  if (piece == 0) piece = message.size() + 1;
  for (size_t at = 0; at < message.size(); at += piece) sha256add(s, std::string_view(message).substr(at, piece));
  return hexdigest(sha256digest(s));
}
} // namespace

TEST(sha256, gives_the_known_digests_whatever_pieces_it_is_fed_in) {
  struct { std::string name, message, want; } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Around the padding: 55 bytes leave room for the one bit and the
      // length in the last block, 56 do not; 63, 64 and 65 lie around a
      // block's end.
      {"55 bytes", counting(55), "463eb28e72f82e0a96c0a4cc53690c571281131f672aa229e0d45ae59b598b59"},
      {"56 bytes", counting(56), "da2ae4d6b36748f2a318f23e7ab1dfdf45acdc9d049bd80e59de82a60895f562"},
      {"63 bytes", counting(63), "29af2686fd53374a36b0846694cc342177e428d1647515f078784d69cdb9e488"},
      {"64 bytes", counting(64), "fdeab9acf3710362bd2658cdc9a29e8f9c757fcf9811603a8c447cd1d9151108"},
      {"65 bytes", counting(65), "4bfd2c8b6f1eec7a2afeb48b934ee4b2694182027e6d0fc075074f2fabb31781"},
  };
  // By the processor's own instructions where it has them, and by the
  // plain rounds.
  for (bool hardware : {true, false}) {
    if (hardware && !sha256_hardware()) continue;
    sha256_usehardware(hardware);
    for (const auto &c : cases)
      for (size_t piece : {0, 1, 3, 7, 13, 63, 64, 65, 100})
        EXPECT_EQ(digestinpieces(c.message, piece), c.want)
            << c.name << " in pieces of " << piece << (hardware ? ", by SHA instructions" : ", plain");
  }
  sha256_usehardware(true);
}

TEST(sha256, an_empty_piece_changes_nothing) {
  sha256state s;
  sha256add(s, "ab");
  sha256add(s, "");
  sha256add(s, std::string_view());
  sha256add(s, "c");
  EXPECT_EQ(hexdigest(sha256digest(s)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
