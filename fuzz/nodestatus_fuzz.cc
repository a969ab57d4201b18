// bbbsnode on any bytes: every record decodes within its fields, and a
// log-in changes the bot's record and nothing else.
#include "bbbs/nodestatus.h"
#include "config/settings.h"
#include "fuzzsupport.h"
#include "nmmgr/userlist.h"

#include <cstdint>

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::setup();
  // The first two bytes choose the node and the action below; the rest becomes the file.
  if (size < 2) return 0;
  std::string file(reinterpret_cast<const char *>(data) + 2, size - 2);
  fuzzsupport::put("bbbsnode", file);
  long long n = nodecount();
  // The division drops a partial record at the end: 100 bytes count as one.
  require(n == static_cast<long long>(file.size() / noderecsize), "a record is 88 bytes");
  // Starts at 0 and goes to n + 1, so numbers just outside the file must decode too.
  for (long long i = 0; i <= n + 1 && i <= 300; ++i) {
    nodeinforec r = nodeinfo(i);
    require(r.username.size() <= 46 && r.username.find('\0') == std::string::npos, "the name fits its field");
    require(!r.status.empty() && !r.speed.empty(), "every record has a status and a speed");
    require(nodeactive(i) == (r.status != "-"), "active is a status other than -");
  }
  listusers();
  // 0 to 7, so the bot's node may have no record in the file.
  long long bot = data[0] % 8;
  settings.name = "Kelvra dude";
  settings.mode = data[1];
  settings.speed = 33600;
  data[1] % 2 ? nodelogin(bot) : nodelogout(bot);
  std::string now = fuzzsupport::get("bbbsnode");
  require(now.size() == file.size(), "the file keeps its length");
  // Node 2 gives bytes 88 up to 176; a node without a record gives an empty range at the end, so
  // the whole file must be unchanged.
  size_t from = bot >= 1 && bot <= n ? static_cast<size_t>(bot - 1) * noderecsize : file.size();
  size_t to = from < file.size() ? from + noderecsize : file.size();
  require(now.compare(0, from, file, 0, from) == 0 && now.compare(to, std::string::npos, file, to) == 0,
          "only the bot's record is written");
  return 0;
}
