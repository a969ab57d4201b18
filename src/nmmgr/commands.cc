#include "nmmgr/commands.h"
#include "base/codepage.h"
#include "base/strutil.h"
#include "bbbs/nodestatus.h"
#include "config/nodepath.h"
#include "nmmgr/userlist.h"
#include "config/settings.h"
#include "console/cpbridge.h"
#include "console/keyboard.h"
#include "console/lineinput.h"
#include "nmmgr/screen.h"
#include "platform/clock.h"
#include "run/runcmd.h"

#include <functional>

namespace {
// The command just run refused what it was given.
bool refused = false;

void refuse(const std::string &line) {
  conoutln(line);
  refused = true;
}

// The board writes its node status file while it runs: without it no
// node can be told active, and the console goes on.
bool nodestatusknown() {
  if (fileexists(nodestatuspath())) return true;
  refuse(nodestatuspath() + ": no such file; the board writes it while it runs.");
  return false;
}

void enable(consolestate &s, const std::string &) {
  if (s.enabled.load()) {
    conoutln("Nodemanager is already enabled.");
    return;
  }
  conoutln("Nodemanager enabled.");
  s.enabled.store(true);
}

void disable(consolestate &s, const std::string &) {
  if (!s.enabled.load()) {
    conoutln("Nodemanager is already disabled.");
    return;
  }
  conoutln("Nodemanager disabled.");
  s.enabled.store(false);
}

void flipautomode(consolestate &s, const std::string &) {
  bool on = !s.automode.load();
  s.automode.store(on);
  conoutln(on ? "Automode enabled." : "Automode disabled.");
}

// The rest of the typed line is the command; "!" alone starts the
// command processor for the operator. The line was typed in CP850; the
// system's programs want it in the terminal's own characters.
void runline(consolestate &s, const std::string &w) {
  std::string line;
  if (w != "!") line = replacestr("!", w + " " + takerest(), "");
  if (bridgedinput()) line = fromcp850(line);
  stopkeyboard();
  s.commandrunning.store(true);
  runinteractive(line);
  s.commandended.store(platform::millis());
  s.commandrunning.store(false);
}

// Text on the typed line is sent once; without, every line typed at the
// prompt is one message until an empty line.
void sendeach(const std::string &prompt, const std::function<void(const std::string &)> &send) {
  bool asked = lineempty();
  for (;;) {
    std::string m = restofline(prompt);
    if (m.empty()) return;
    send(m);
    conoutln("Message sent.");
    if (!asked) return;
  }
}

void sendtonode(consolestate &s, const std::string &) {
  std::string t = nextword("node");
  int32_t n = 0;
  if (!strtoint(t, n) || n == 0) {
    refuse("invalid nodenumber.");
    return;
  }
  if (!isboardnode(n, settings.nodes, settings.node)) {
    std::string last = inttostr(lastboardnode(settings.nodes));
    refuse("invalid nodenumber. " + t + " is not a node of this board (1 to " + last + ").");
    return;
  }
  if (!nodestatusknown()) return;
  if (!nodeactive(n)) {
    refuse("Sorry, this node is not available.");
    return;
  }
  sendeach("msg", [&s, n](const std::string &m) { sendnodemsgfrom(s.node, n, m); });
}

// Every active node, the console's own included.
void broadcast(consolestate &s, const std::string &) {
  if (!nodestatusknown()) return;
  sendeach("bcmsg", [&s](const std::string &m) {
    long long count = nodecount();
    for (long long i = 1; i <= count; ++i)
      if (nodeactive(i)) sendnodemsgfrom(s.node, i, m);
  });
}

void users(consolestate &, const std::string &) {
  if (nodestatusknown()) listusers();
}

void menu(consolestate &, const std::string &);

// How a row takes the word typed.
enum class match {
  exact,   // as typed, case and all
  anycase, // in any case
  prefix,  // the word begins with the key, the rest of the word its operand
};

struct commandrow {
  const char *key; // an anycase key as the menu shows it
  match how;
  const char *menutext; // its line of the menu; none for the words the menu does not show
  void (*run)(consolestate &s, const std::string &w); // w as typed; none for the quit words
  bool quits = false;
};

// The menu shows its lines in this order.
const commandrow commands[] = {
    {"A", match::anycase, "Automode", flipautomode},
    {"D", match::anycase, "Disable nmmgr", disable},
    {"E", match::anycase, "Enable nmmgr", enable},
    {"NO", match::anycase, "Send nodemessage to node", sendtonode},
    {"W", match::anycase, "List of users in BBBS", users},
    {"B", match::anycase, "Broadcast message to all nodes.", broadcast},
    {"Q", match::anycase, "Quit", nullptr, true},
    {"QUIT", match::anycase, nullptr, nullptr, true},
    {"?", match::exact, nullptr, menu},
    {"help", match::exact, nullptr, menu},
    {"!", match::prefix, nullptr, runline},
};

void menu(consolestate &, const std::string &) {
  for (const commandrow &c : commands)
    if (c.menutext) showmenuline(c.key, c.menutext);
}

bool takes(const commandrow &c, const std::string &w) {
  switch (c.how) {
  case match::exact: return w == c.key;
  case match::anycase: return lowercase(w) == lowercase(c.key);
  case match::prefix: return w.starts_with(c.key);
  }
  return false;
}

commandend runcommand(consolestate &s, const std::string &w) {
  if (w.empty()) return commandend::next;
  for (const commandrow &c : commands) {
    if (!takes(c, w)) continue;
    if (c.run) c.run(s, w);
    return c.quits ? commandend::quit : commandend::next;
  }
  refuse(w + ": unknown command.");
  return commandend::next;
}
} // namespace

commandend docommand(consolestate &s, const std::string &w) {
  commandend end = runcommand(s, w);
  // After a refusal the rest of the line was meant for the refused
  // command: none of it is taken as a command.
  if (refused) takerest();
  refused = false;
  return end;
}
