#include "nmmgr/screen.h"
#include "base/strutil.h"
#include "console/colour.h"
#include "console/cpbridge.h"

namespace {
constexpr size_t barwidth = 77;

// The cyan bar between two half blocks.
void showtitlebar() {
  std::string bar = " Nodemessagemanager -- nmmgr        Kelvra";
  // Pads the title to 77 columns, so the bar with its two half blocks takes 79; a longer title
  // would be cut.
  bar.resize(barwidth, ' ');
  ansiout("[36;1m");
  conoutframe("\xDE");
  ansiout("[1;46;1;37m");
  conout(bar);
  ansiout("[0;40m");
  setcolor(8);
  conoutframe("\xDD");
  conoutln("");
}

// The labels are of one width, so the colons line up.
void showstatusline(const std::string &label, const std::string &value) {
  setcolor(2);
  conout(label);
  setcolor(7);
  conoutln(value);
}

} // namespace

void showstartscreen(long long node) {
  ansiout("[2J");
  showtitlebar();
  conoutln("");
  showstatusline("nmmgr running on node: ", inttostr(node));
  setcolor(7);
  // This value and the next are literals, right only for a console just started.
  showstatusline("             automode: ", "disabled");
  setcolor(7);
  showstatusline("                nmmgr: ", "enabled");
  setcolor(7);
  conoutln("");
  conoutln("Type \"?\" for list of commands.");
  conoutln("");
}

void showmenuline(const std::string &key, const std::string &text) {
  setcolor(7);
  conout("<");
  setcolor(11);
  conout(key);
  setcolor(7);
  // The texts start in column 9.
  conout(">" + std::string(key.size() < 6 ? 6 - key.size() : 1, ' '));
  setcolor(7);
  conoutln(text);
}
