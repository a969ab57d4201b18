// A list file, the queue of the hold check, and any text file on any
// bytes: lines within their width, the list's entries up to its first
// empty line, numbered without gaps.
#include "base/strutil.h"
#include "base/textfile.h"
#include "fuzzsupport.h"
#include "upload/filelist.h"

#include <cstdint>

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::setup();
  std::string file(reinterpret_cast<const char *>(data), size);
  std::string path = fuzzsupport::put("list.txt", file);
  std::vector<std::string> lines = readlines(path);
  for (const std::string &l : lines) {
    require(l.size() <= maxstr, "a line is cut to 255 bytes");
    require(l.find_first_of("\r\n\x1a") == std::string::npos, "a line holds no line end or Ctrl-Z");
  }
  int32_t n = listlength(path);
  require(n >= 0 && static_cast<size_t>(n) <= lines.size(), "the list is no longer than the file");
  for (int32_t i = 1; i <= n && i <= 500; ++i) require(!listentry(path, i).empty(), "no entry is empty");
  require(listentry(path, n + 1).empty(), "nothing after the last entry");
  if (static_cast<size_t>(n) < lines.size()) require(lines[static_cast<size_t>(n)].empty(), "the list ends at an empty line");
  return 0;
}
