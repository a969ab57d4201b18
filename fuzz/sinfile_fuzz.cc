// The user information file on any bytes: the name is its first line, the
// node messages are on only for a second line of exactly "1".
#include "base/runstate.h"
#include "base/textfile.h"
#include "config/sinfile.h"
#include "fuzzsupport.h"

#include <cstdint>

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::setup();
  std::string file(reinterpret_cast<const char *>(data), size);
  fuzzsupport::put("sin5", file);
  runstate.node = 5;
  readsin();
  std::vector<std::string> lines = textlines(file);
  require(username == (lines.empty() ? std::string() : lines[0]), "the name is the first line");
  require(sinmode == (lines.size() > 1 && lines[1] == "1"), "messages only for 1");
  return 0;
}
