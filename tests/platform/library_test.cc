// A symbol of a shared library is found once the library is loaded by its
// name; a library or symbol that is not there gives none, and nothing
// fails.
#include "platform/library.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(library_symbol, found_in_a_library_there_and_none_otherwise) {
  using getpidfn = pid_t (*)();
  auto f = reinterpret_cast<getpidfn>(platform::library_symbol("libc.so.6", "getpid"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f(), ::getpid());
  EXPECT_NE(platform::library_symbol("libsqlite3.so.0", "sqlite3_open_v2"), nullptr); // what the index loads
  EXPECT_EQ(platform::library_symbol("libc.so.6", "no_such_symbol_in_libc"), nullptr);
  EXPECT_EQ(platform::library_symbol("libkelvra-no-such-library.so.0", "getpid"), nullptr);
}
