#include "nmmgr/userlist.h"
#include "base/strutil.h"
#include "bbbs/nodestatus.h"
#include "console/colour.h"
#include "console/cpbridge.h"

#include <vector>

namespace {
std::string padright(const std::string &s, size_t width) {
  return s.size() < width ? s + std::string(width - s.size(), ' ') : s;
}

std::string padleft(const std::string &s, size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}
} // namespace

void listusers() {
  std::vector<nodeinforec> table = nodetable();
  setcolor(2);
  conoutln("tty  speed  status              user");
  conoutln("---  -----  ------              ----");
  for (size_t i = 0; i < table.size(); ++i) {
    const nodeinforec &r = table[i];
    setcolor(7);
    conout(padleft(inttostr(static_cast<long long>(i + 1)), 3) + "  " + padright(r.speed, 7));
    setcolor(r.status == "-" ? 6 : 15);
    conoutln(padright(r.status, 20) + printable(r.username));
  }
  setcolor(7);
}
