// The file search's area list on any bytes: each line's area name, its
// directory and its access flags are read within the line.
#include "base/strutil.h"
#include "base/textfile.h"
#include "bbbs/filearea.h"
#include "bot/filesearch.h"
#include "fuzzsupport.h"

#include <cstdint>

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::setup();
  std::string file(reinterpret_cast<const char *>(data), size);
  for (const std::string &line : textlines(file)) {
    std::string area = nthword(line, 1), dir = secondword(line);
    require(line.compare(0, area.size(), area) == 0, "the area name starts the line");
    require(dir.empty() || line.find(dir) != std::string::npos, "the directory is a word of the line");
    // Only the flags after the first at sign count, whatever follows them.
    size_t at = line.find('@');
    require(at != std::string::npos || !areaopen(line), "a line without flags is closed");
    if (at != std::string::npos) require(areaopen(line) == areaopen(line.substr(at, 3)), "the flags decide");
    // The area as the board's readers take it says the same.
    filearea a;
    if (parsearea(line, a)) {
      require(a.name == area && a.dir == dir && !dir.empty(), "an area is the line's first two words");
      require(areaopen(a) == areaopen(line), "an area is open as its line is");
    } else {
      require(dir.empty(), "a line with a directory names an area");
    }
  }
  return 0;
}
