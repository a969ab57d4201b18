#include "nmmgr/commands.h"
#include "base/codepage.h"
#include "base/strutil.h"
#include "bbbs/nodestatus.h"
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

void enable(consolestate &s) {
  if (s.enabled.load()) {
    conoutln("Nodemanager is already enabled.");
    return;
  }
  conoutln("Nodemanager enabled.");
  s.enabled.store(true);
}

void disable(consolestate &s) {
  if (!s.enabled.load()) {
    conoutln("Nodemanager is already disabled.");
    return;
  }
  conoutln("Nodemanager disabled.");
  s.enabled.store(false);
}

void flipautomode(consolestate &s) {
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

void sendtonode(consolestate &s) {
  std::string t = nextword("node");
  int32_t n = 0;
  if (!strtoint(t, n) || n == 0) {
    refuse("invalid nodenumber.");
    return;
  }
  if (!isboardnode(n)) {
    refuse("invalid nodenumber. " + t + " is not a node of this board (1 to " +
             inttostr(lastboardnode()) + ").");
    return;
  }
  if (!nodeactive(n)) {
    refuse("Sorry, this node is not available.");
    return;
  }
  sendeach("msg", [&s, n](const std::string &m) { sendnodemsgfrom(s.node, n, m); });
}

// Every active node, the console's own included.
void broadcast(consolestate &s) {
  sendeach("bcmsg", [&s](const std::string &m) {
    long long count = nodecount();
    for (long long i = 1; i <= count; ++i)
      if (nodeactive(i)) sendnodemsgfrom(s.node, i, m);
  });
}

commandend runcommand(consolestate &s, const std::string &w) {
  std::string lw = lowercase(w);
  if (w == "?" || w == "help") showmenu();
  else if (lw == "w") listusers();
  else if (lw == "e") enable(s);
  else if (!w.empty() && w[0] == '!') runline(s, w);
  else if (lw == "a") flipautomode(s);
  else if (lw == "d") disable(s);
  else if (lw == "no") sendtonode(s);
  else if (lw == "b") broadcast(s);
  else if (lw != "q" && lw != "quit" && !w.empty()) refuse(w + ": unknown command.");
  return lw == "q" || lw == "quit" ? commandend::quit : commandend::next;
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
