// The command line on any words: it either ends with its usage message or
// fills the run state within its widths.
#include "app/args.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "fuzzsupport.h"

#include <cstdint>
#include <vector>

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::setup();
  // The words are separated by zero bytes, as the system passes them.
  std::vector<std::string> args;
  std::string in(reinterpret_cast<const char *>(data), size), word;
  for (char c : in) {
    if (c == '\0') {
      args.push_back(word);
      word.clear();
      if (args.size() >= 64) break;
    } else {
      word += c;
    }
  }
  if (args.size() < 64) args.push_back(word);
  runstate = runstaterec{};
  if (!fuzzsupport::survives([&] { parseargs(args); })) return 0;
  require(args.size() >= 2, "fewer than two words end with the usage");
  require(runstate.node <= 250, "a node above 250 is refused");
  require(runstate.user_file_name == args[1], "the file name is kept whole, never cut to another's");
  require(runstate.to_node.size() <= 80 && runstate.msg.size() <= 80, "the no operands fit");
  require(runstate.sconf.empty() || runstate.sconf[0] == '/', "sconf= is made absolute");
  require(!runstate.listmode || runstate.filelist[0] == '/', "@ is made absolute");
  return 0;
}
