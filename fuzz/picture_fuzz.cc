// The picture reader on any bytes, as an uploader may send them: the walk
// over a JPEG's segments ends, and a description is one of its form or
// none at all.
#include "fuzzsupport.h"
#include "records/picture.h"

#include <cstdint>
#include <string>

using fuzzsupport::require;

namespace {
// "(" digits "x" digits "x" colours ")".
bool described(const std::string &t) {
  if (t.size() < 7 || t.front() != '(' || t.back() != ')') return false;
  size_t x1 = t.find('x'), x2 = t.find('x', x1 + 1);
  if (x1 == std::string::npos || x2 == std::string::npos || x1 == 1 || x2 == x1 + 1) return false;
  for (size_t i = 1; i < x2; ++i)
    if (i != x1 && (t[i] < '0' || t[i] > '9')) return false;
  return t.size() - x2 > 2;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::setup();
  std::string path = fuzzsupport::put("upload", std::string(reinterpret_cast<const char *>(data), size));
  int type = pictype(path);
  std::string text = picturetext(path);
  require(type >= 1 ? described(text) : text.empty(), "a picture is described, anything else is not");
  if (type == 2 || type == 3) require(jpeginfo(path) == text, "a JPEG's description is its frame header's");
  return 0;
}
