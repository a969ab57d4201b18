#include "bot/daemon.h"
#include "base/codepage.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "bbbs/nodemsg.h"
#include "bot/chat.h"
#include "bot/checkhold.h"
#include "bot/filesearch.h"
#include "bot/recipe.h"
#include "config/settings.h"
#include "records/laterqueue.h"
#include "run/nodelock.h"
#include "console/keyboard.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/threads.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Records whose filter is not 49, since the program started.
long long skipped = 0;
// The daily hold check has run on the current date.
bool donetoday = false;

struct daemonstate {
  long long runnings = 0; // poll passes, the current one included
  long long mgs = 0;      // text messages handled
  int lastmonth = 0, lastday = 0; // the date of the last hold check start
  unsigned char lastkey = 0;
  platform::worker hold; // the hold check started last
  bool retried = false;       // uploads that wait as later have been tried since the start
  uint32_t lastretry_ms = 0;  // platform::millis() at that try
};

// SIGTERM, SIGINT and SIGQUIT ask for the end the q key gives; the wait
// between two passes ends at once.
platform::stopsignal stopasked;

void sendstats(const daemonstate &d, const std::string &, long long to) {
  sendnodemsg(to, std::string("dstats: version:") + version_banner);
  sendnodemsg(to, "dstats: build:" + inttostr(build_number) + " compiled:" + build_date);
  sendnodemsg(to, "dstats: -> runnings: " + inttostr(d.runnings) + " mgs:" + inttostr(d.mgs));
  sendnodemsg(to, "dstats: -> !49 msgs: " + inttostr(skipped) + "  f_rqst:" + inttostr(f_rqst.load()));
  sendnodemsg(to, "dstats: -> msg peeking interval: " + inttostr(settings.dossleep));
}

// k and its keyword: only the second word counts.
void searchcommand(const daemonstate &, const std::string &text, long long from) {
  std::string keyword = nthword(text, 2);
  if (keyword.empty()) {
    sendnodemsg(from, "usage: k [<arg>] <string>");
    return;
  }
  sendnodemsg(from, "search: keyword: \"" + keyword + "\".");
  filesearch(from, keyword);
}

void sendhelp(const daemonstate &, const std::string &, long long to);

void sendrecipe(const daemonstate &, const std::string &, long long to) { recipe(to); }

struct botcommand {
  const char *word;
  bool firstword;    // the text's first word is the command, the rest its operands; else the whole text, exactly
  const char *usage; // how help shows it; none for a word help does not list
  const char *help;  // written readable here; the board reads code page 850
  void (*answer)(const daemonstate &d, const std::string &text, long long from);
};

// Help lists its lines in this order.
const botcommand commands[] = {
    {"?", false, nullptr, nullptr, sendhelp},
    {"help", false, nullptr, nullptr, sendhelp},
    {"k", true, "k <word>", "Search the file areas for a word. ", searchcommand},
    {"kotikokki", false, "kotikokki", "Hyödyllisiä reseptejä kotikokkaajille. ", sendrecipe},
    {"dstat", false, "dstat", "Print useless debug information.", sendstats},
};

// Where the help texts start, after the command as help shows it.
constexpr size_t helpcolumn = 22;

const std::vector<std::string> &helplines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> l = {tocp850("Kelvra dude usage: ")};
    for (const botcommand &c : commands) {
      if (!c.usage) continue;
      std::string usage = c.usage;
      usage.resize(std::max(usage.size() + 1, helpcolumn), ' ');
      l.push_back(tocp850(usage + c.help));
    }
    return l;
  }();
  return lines;
}

void sendhelp(const daemonstate &, const std::string &, long long to) {
  for (const std::string &line : helplines()) sendnodemsg(to, line);
}

// Anything that is no command is chat.
void answertext(const daemonstate &d, const std::string &text, long long from) {
  for (const botcommand &c : commands)
    if (c.firstword ? nthword(text, 1) == c.word : text == c.word) {
      c.answer(d, text, from);
      return;
    }
  dbg("** dbg: msg rcvd: \"" + text + "\".");
  sendnodemsg(from, dudereply(text));
}

void answer(daemonstate &d, const nodemsgrec &rec) {
  if (rec.filter != nodemsgtextfilter) {
    ++skipped;
    dbg("** dbg: -> Filter<>49 message not sent");
    return;
  }
  ++d.mgs; // before the answer: dstat counts itself
  answertext(d, rec.text, rec.fromnode);
}

// The daily check at scanhour, and one for every key pressed; the key is
// read and kept.
void checkholdwhendue(daemonstate &d) {
  platform::datetime now = platform::now_local();
  if (now.month != d.lastmonth || now.day != d.lastday) donetoday = false;
  bool key = keypressed();
  if (!key && (now.hour != settings.scanhour || donetoday)) return;
  platform::outln("Checking files..");
  startcheckhold(d.hold);
  d.lastmonth = now.month;
  d.lastday = now.day;
  if (!keypressed()) donetoday = true;
  else d.lastkey = readkey();
}

// Uploads that could not be checked when they came are tried at the first
// pass and then every laterretry minutes while any waits: the hold check
// alone, without the walk of the index. Each run that still cannot check
// its file queues it again.
void retrylaterwhendue(daemonstate &d) {
  if (settings.laterretry <= 0) return;
  uint32_t now = platform::millis(), period = static_cast<uint32_t>(settings.laterretry) * 60000u;
  if (d.retried && now - d.lastretry_ms < period) return;
  if (!laterwaiting() || platform::workerrunning(d.hold)) return;
  d.retried = true;
  d.lastretry_ms = now;
  platform::outln("Checking the uploads that wait for their check..");
  startlatercheck(d.hold);
}

// What a board writer still puts into a file the last pass took is
// answered first. The searches and the hold check stop at their next safe
// point: between two files, never inside an upload run.
[[noreturn]] void enddaemon(daemonstate &d, nodemsgreceiver &messages) {
  finishnodemsgs(messages, [&d](const nodemsgrec &rec) { answer(d, rec); });
  requestsearchstop();
  if (platform::workerrunning(d.hold)) platform::outln("Letting the hold check finish its file..");
  platform::stopworker(d.hold);
  stopfilesearch();
  quit(0);
}

} // namespace

void mode_ansdaemon() {
  platform::catch_stop_signals({platform::sig_term, platform::sig_int, platform::sig_quit},
                               [](int) { stopasked.request(); });
  // One bot per node: a second would take the first one's messages.
  holdnodereceiver(settings.node);
  // Keys are read only from a terminal, and only in its foreground.
  if (platform::stdin_is_terminal()) platform::outln("Press a key to purge hold or q to quit.");
  dbg("** dbg: running Kelvra dude at node#" + inttostr(settings.node));
  dbg("** dbg: bbbsmsg file is: " + nodemsgpath(settings.node));
  nodemsgreceiver messages;
  startnodemsgreceiver(messages, settings.node);
  daemonstate d;
  platform::datetime today = platform::now_local();
  d.lastmonth = today.month;
  d.lastday = today.day;
  for (;;) {
    ++d.runnings;
    pollnodemsgs(messages, [&d](const nodemsgrec &rec) { answer(d, rec); });
    // A stop waits for the batch: its answers are all sent.
    if (stopasked.wait_ms(settings.dossleep)) break;
    dbg2("** dbg: reading [" + inttostr(d.runnings) + "]...");
    checkholdwhendue(d);
    if (d.lastkey == 'q') break;
    retrylaterwhendue(d);
  }
  enddaemon(d, messages);
}
