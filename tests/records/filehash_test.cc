/*
 * Checks hashfile against an independent reference: each content is written to a temporary board
 * and hashed both by the code under test and by the sha256sum program, run through the shell, and
 * the two hexadecimal digests must agree.
 */
#include "records/filehash.h"
#include "support/board.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {
// sha256sum's digest of the file, in hexadecimal.
std::string sha256sum(const std::string &path) {
  std::FILE *p = popen(("sha256sum < '" + path + "'").c_str(), "r");
  if (!p) return "";
  char line[128] = "";
  bool got = std::fgets(line, sizeof line, p) != nullptr;
  int status = pclose(p);
  // An empty string stands for no output or a nonzero exit status; the caller's length check of 64
  // then stops the test.
  if (!got || status != 0) return "";
  return std::string(line).substr(0, 64);
}
} // namespace

TEST(filehash, the_digest_of_a_file_is_that_of_sha256sum) {
  testsupport::tempboard b;
  std::mt19937 rng(26);
  std::string big(3 * 1024 * 1024 + 1001, '\0'); // past several reads, ending mid-block
  for (char &c : big) c = static_cast<char>(rng());
  struct { std::string name, content; } cases[] = {{"empty", ""}, {"big", big}};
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
