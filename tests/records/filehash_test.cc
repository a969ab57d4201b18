/*
 * Checks SHA-256 hashing of files and of text in memory from two independent sides. One test
 * compares hashfile with the sha256sum program on files written to a temporary board; another
 * compares hashfile and hashtext with fixed digests. The last covers paths that yield no hash,
 * where only the ok flag is looked at.
 */
#include "records/filehash.h"
#include "support/board.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {
// Bytes 0, 1, 2, ... n-1 (mod 256).
std::string counting(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i);
  return s;
}

// sha256sum's digest of the file, in hexadecimal.
std::string sha256sum(const std::string &path) {
  // The shell opens the file, so its name does not appear in the output; the quotes keep names
  // with blanks, such as "one read", in one piece. A path holding a single quote would break the
  // command.
  std::FILE *p = popen(("sha256sum < '" + path + "'").c_str(), "r");
  if (!p) return "";
  char line[128] = "";
  bool got = std::fgets(line, sizeof line, p) != nullptr;
  int status = pclose(p);
  // An empty result stands for every failure, and the caller's length check turns it into a test
  // failure.
  if (!got || status != 0) return "";
  return std::string(line).substr(0, 64);
}
} // namespace

TEST(filehash, the_digest_of_a_file_is_that_of_sha256sum) {
  testsupport::tempboard b;
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(26);
  // 1001 is 15 * 64 + 41, so the last 64-byte block holds 41 bytes.
  std::string big(3 * 1024 * 1024 + 1001, '\0'); // past several reads, ending mid-block
  for (char &c : big) c = static_cast<char>(rng());
  // Around the size of one read, too.
  struct { std::string name, content; } cases[] = {
      {"empty", ""}, {"big", big}, {"a read less one", counting((1 << 18) - 1)},
      {"one read", counting(1 << 18)}, {"a read and one", counting((1 << 18) + 1)}};
  for (const auto &c : cases) {
    b.write(c.name, c.content);
    filehash h = hashfile(b.path(c.name));
    ASSERT_TRUE(h.ok) << c.name;
    EXPECT_EQ(h.size, static_cast<int64_t>(c.content.size())) << c.name;
    std::string want = sha256sum(b.path(c.name));
    ASSERT_EQ(want.size(), 64u) << c.name;
    EXPECT_EQ(hexdigest(h.digest), want) << c.name;
  }
}

TEST(filehash, gives_the_known_digests) {
  testsupport::tempboard b;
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
  for (const auto &c : cases) {
    // Each case reuses the one path, so a digest must follow the content and not the name.
    b.write("message", c.message);
    filehash h = hashfile(b.path("message"));
    ASSERT_TRUE(h.ok) << c.name;
    EXPECT_EQ(h.digest.size(), 32u) << c.name;
    EXPECT_EQ(hexdigest(h.digest), c.want) << c.name;
    EXPECT_EQ(hexdigest(hashtext(c.message)), c.want) << c.name;
  }
}

TEST(filehash, a_file_that_cannot_be_read_has_no_hash) {
  testsupport::tempboard b;
  b.mkdir("dir");
  // On Linux a directory can be opened for reading, but reading it fails; a missing file already
  // fails to open.
  for (const char *name : {"missing", "dir"}) EXPECT_FALSE(hashfile(b.path(name)).ok) << name;
}
