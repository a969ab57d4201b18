#include "base/textfile.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using lines = std::vector<std::string>;

// Lines end at CR, LF or CR LF; Ctrl-Z ends the text; a last line without
// its end counts, an empty one does not; each is cut to the width.
TEST(textlines, splits_at_every_line_end_and_stops_at_ctrl_z) {
  struct {
    std::string text;
    size_t width;
    lines want;
  } cases[] = {
      {"", std::string::npos, {}},
      {"a\r\nb\r\n", std::string::npos, {"a", "b"}},
      {"a\nb\rc", std::string::npos, {"a", "b", "c"}},
      {"a\r\r\nb\n\n", std::string::npos, {"a", "", "b", ""}},
      {"a\x1a" "b\r\n", std::string::npos, {"a"}},
      {"\x1a", std::string::npos, {}},
      {"abcdef\r\nab\r\nabcd", 3, {"abc", "ab", "abc"}},
      {"\r\n", 3, {""}},
  };
  for (auto &c : cases) EXPECT_EQ(textlines(c.text, c.width), c.want) << c.text;
}
