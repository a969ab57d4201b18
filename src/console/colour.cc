#include "console/colour.h"
#include "base/strutil.h"
#include "platform/console.h"
#include "platform/terminal.h"

void ansiout(const std::string &sequence) {
  if (platform::stdout_is_terminal()) platform::out("\x1b" + sequence);
}

// 0-7 reset every attribute first; 8-15 add bold to what is in force.
void setcolor(int index) {
  if (index < 0 || index > 15) return;
  ansiout("[" + inttostr(index / 8) + ";" + inttostr(30 + index % 8) + "m");
}
