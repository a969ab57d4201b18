// The configuration reader on any bytes: every lookup stays within its
// widths, and the list positions agree with the counts.
#include "base/strutil.h"
#include "config/cfgfile.h"
#include "fuzzsupport.h"

#include <cstdint>
#include <vector>

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::setup();
  cfgfile cfg = cfg_open(fuzzsupport::put("sconf", std::string(reinterpret_cast<const char *>(data), size)));
  // The fixed names come first, so sections and keys are looked up even when the input names none.
  std::vector<std::string> sections = {"[main]", "[suser]", "[af_ident]", "[updir]"}, keys = {"tmpdir=", "vprg="};
  for (const std::string &line : cfg.lines) {
    require(line.size() <= maxstr, "a line is cut to 255 bytes");
    require(line.find_first_of("\r\n\x1a") == std::string::npos, "a line holds no line end or Ctrl-Z");
    // The whole line serves as the section name. With at most 24 sections and 24 keys, one input
    // costs no more than 576 value lookups.
    if (!line.empty() && line[0] == '[' && sections.size() < 24) sections.push_back(line);
    size_t eq = line.find('=');
    // The key keeps its equals sign, as the fixed ones do: tmpdir=/x gives tmpdir=.
    if (eq != std::string::npos && keys.size() < 24) keys.push_back(line.substr(0, eq + 1));
  }
  for (const std::string &s : sections) {
    int n = cfg_countitems(cfg, s);
    // Entries count from 1. The limit of 300 bounds the time; the n + 1 check below still uses the
    // full count.
    for (int i = 1; i <= n && i <= 300; ++i) require(!cfg_getitem(cfg, s, i).empty(), "every counted entry is there");
    require(cfg_getitem(cfg, s, n + 1).empty(), "nothing after the last entry");
    require(cfg_getitem(cfg, s, 0).empty(), "nothing before the first entry");
    for (const std::string &k : keys) require(cfg_getvalue(cfg, k, s).size() <= maxstr, "a value fits a line");
  }
  return 0;
}
