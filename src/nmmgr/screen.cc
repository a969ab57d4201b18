/*
 * Prints fixed console text: a start-up screen that clears the display first, and a command menu
 * laid out from a table. Neither reads the console's state; the node number is the one value
 * passed in.
 */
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

struct menuline {
  const char *key;
  // Key length and blanks must add up to 6: "<NO>" and 4 blanks fill 8 columns, as do "<A>" and 5.
  int blanks; // the descriptions start in column 9
  const char *text;
};

const menuline menu[] = {
    {"A", 5, "Automode"},
    {"D", 5, "Disable nmmgr"},
    {"E", 5, "Enable nmmgr"},
    {"NO", 4, "Send nodemessage to node"},
    {"W", 5, "List of users in BBBS"},
    {"B", 5, "Broadcast message to all nodes."},
    {"Q", 5, "Quit"},
};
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

void showmenu() {
  for (const menuline &m : menu) {
    setcolor(7);
    conout("<");
    setcolor(11);
    conout(m.key);
    setcolor(7);
    conout(">" + std::string(static_cast<size_t>(m.blanks), ' '));
    setcolor(7);
    conoutln(m.text);
  }
}
