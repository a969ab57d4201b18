#include "nmmgr/nmmgr.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "console/keyboard.h"
#include "console/lineinput.h"
#include "nmmgr/automode.h"
#include "nmmgr/commands.h"
#include "nmmgr/consolestate.h"
#include "nmmgr/notices.h"
#include "nmmgr/receiver.h"
#include "nmmgr/screen.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/threads.h"
#include "run/nodelock.h"
#include "run/resultfiles.h"

namespace {
consolestate console;
platform::worker receiver, watcher;

enum class endway : int { running, show, putback };
std::atomic<endway> ending{endway::running};
std::atomic<bool> threadsstarted{false};

// Back into the node's file, in the order taken, with their senders.
void putback(const std::vector<nodemsgrec> &msgs) {
  for (const nodemsgrec &m : msgs) sendnodemsgfrom(m.fromnode, console.node, m.text);
}

// The watcher holds no messages, and it may be the thread that ends (the
// node status file gone): it is asked to stop and awaited once it has left
// its body, never while it could be waiting in the end itself.
void stopthreads() {
  watcher.stop.request();
  platform::stopworker(receiver);
  if (std::this_thread::get_id() == watcher.thread.get_id()) return;
  for (int i = 0; i < 200 && platform::workerrunning(watcher); ++i) platform::sleep_ms(5);
  if (!platform::workerrunning(watcher)) platform::joinworker(watcher);
}

// The end procedure of every orderly end (quit), on whichever thread it
// comes. The first end decides; another thread that ends meanwhile waits
// here until the process is gone.
void endconsole() {
  static std::atomic<bool> entered{false};
  if (entered.exchange(true)) {
    for (;;) platform::sleep_ms(1000);
  }
  endway way = endway::running;
  ending.compare_exchange_strong(way, endway::show);
  way = ending.load();
  stopthreads();
  std::vector<nodemsgrec> held = takeheld(console);
  if (way == endway::putback) putback(held);
  else showmessages(held);
  releasejournals(console);
  closerun();
}

[[noreturn]] void endwith(endway way) {
  endway running = endway::running;
  ending.compare_exchange_strong(running, way);
  quit(0);
}

// At a crash the threads are not stopped (the failed one may be one of
// them): the messages held are shown before the report.
void lastoutput() { showmessages(takeheldatcrash(console)); }

// A Ctrl-C that ends the operator's program reaches us too, and may be
// read only once the program has gone.
constexpr uint32_t ctrlc_ms = 500;

bool forthecommand() {
  if (console.commandrunning.load()) return true;
  uint32_t ended = console.commandended.load();
  return ended != 0 && platform::millis() - ended < ctrlc_ms;
}

void onstopsignal(int sig) {
  // Ctrl-C while a program of the operator runs is for that program;
  // SIGQUIT (Ctrl-\) always ends the console as SIGTERM does.
  if (sig == platform::sig_int && forthecommand()) return;
  while (!threadsstarted.load()) platform::sleep_ms(5);
  endwith(sig == platform::sig_int ? endway::show : endway::putback);
}

void startthreads() {
  platform::startworker(receiver, [](platform::stopsignal &stop) { receivemessages(console, stop); });
  platform::startworker(watcher, [](platform::stopsignal &stop) { watchautomode(console, stop); });
  setendprocedure(endconsole);
  threadsstarted.store(true);
}
} // namespace

void mode_nmmgr() {
  console.node = runstate.nmmgr_node;
  platform::catch_stop_signals({platform::sig_term, platform::sig_int, platform::sig_hup, platform::sig_quit},
                               onstopsignal);
  // One console per node, and none beside the node's bot.
  holdnodereceiver(console.node);
  platform::set_last_output(lastoutput);
  // Keys typed once the screen shows are raw keys already.
  keypressed();
  showstartscreen(console.node);
  takerest();
  // Once the end has begun, or the terminal has gone away, what is held
  // belongs to the end.
  setnoticehook([] { return ending.load() == endway::running && !inputended() && shownotices(console); });
  startthreads();
  for (;;) {
    std::string w = nextword("nmmgr");
    if (w.empty() && lineempty() && inputended()) endwith(endway::putback);
    if (docommand(console, w) == commandend::quit) endwith(endway::show);
  }
}
