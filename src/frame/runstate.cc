/*
 * Holds the one runstate record, fills it from the command line and prints the debug lines that
 * depend on it. parseargs first checks the two fixed arguments, then takes the debug switches,
 * then the options and commands, and leaves through quit when a usage check fails. Several
 * commands may be set together; nothing here chooses between them. Until parseargs has seen the
 * switches both verbose flags are false, so earlier dbg lines are not printed.
 */
#include "frame/runstate.h"
#include "frame/crash.h"
#include "frame/strutil.h"
#include "platform/console.h"
#include "platform/dirs.h"

runstaterec runstate;

const char *const version_banner = "Kelvra v1.0";
const char *const build_date = "Sun Jul  7 12:13:44 utc 1996";
const int build_number = 574;

void dbg(const std::string &line) {
  if (runstate.verbose) platform::outln(line);
}

void dbg2(const std::string &line) {
  if (runstate.verbose2) platform::outln(line);
}

void printusage() {
  static const char *const lines[] = {
      "",
      "Usage: kelvra.exe <node> <filename> [<option> <command>]",
      "",
      "option:",
      "  -d                    Search file from user holddir.",
      "  --verbose             Show what's going on.",
      "",
      "command:",
      "  conv=<packer_ext>     Converts archive to another format.",
      "  sconf=<file>          Specify alternate configuration file.",
      "  buildcfg              Build configuration file for BBBS script and create",
      "                        necessary directories.",
      "  wait                  Wait for keypress before sending ok to sout.",
      "  no <to_node> <msg>    Send nodemessage to user via Kelvra dude.",
      "  ansdaemon             Answer daemon for Kelvra dude.",
      "  login                 Add Kelvra dude to BBBS.",
      "  logout                Remove Kelvra dude from BBBS.",
      "  @<filelist>           Scan files listed in text file. ",
      "  nmmgr <node>          Nodemessage manager",
  };
  for (const char *l : lines) platform::outln(l);
}

namespace {
// compare stops at the end of a shorter s and then finds it unequal, so "sco" does not begin with
// "sconf=" and no length test is needed.
bool begins(const std::string &s, const std::string &prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string absolute(const std::string &p) { return cut(platform::absolute_path(p)); }
} // namespace

void parseargs(const std::vector<std::string> &args) {
  runstaterec &r = runstate;
  r.conv = r.buildcfg = r.login = r.logout = r.ansdaemon = false;
  r.wait = r.nomode = r.listmode = r.nmmgr = r.seekhold = false;
  if (args.size() < 2) {
    printusage();
    quit(42);
  }
  int32_t node = 0;
  // Node 0 must pass, as the nmmgr form of the command line uses it; 251 is refused.
  if (!strtoint(args[0], node) || node > 250) {
    platform::outln("Invalid nodenumber.");
    quit(42);
  }
  r.node = node;
  r.user_file_name = cut(args[1]);
  r.verbose = r.verbose2 = false;
  // A pass of its own, so that the switches hold wherever they stand among the options; --verbose2
  // turns verbose on as well.
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--verbose") r.verbose = true;
    if (args[i] == "--verbose2") r.verbose = r.verbose2 = true;
  }
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string *a = &args[i];
    if (*a == "-d") r.seekhold = true;
    if (*a == "no") {
      r.nomode = true;
      r.to_node = i + 1 < args.size() ? cut(args[i + 1], 80) : std::string();
      std::string m;
      // Stops adding words once m has 80 characters or more: words of 50 and 40 give 51, then 92
      // with their blanks, and a third is not looked at.
      for (size_t k = i + 2; k < args.size() && m.size() < 80; ++k) m += args[k] + " ";
      r.msg = cut(m, 80);
      if (r.to_node.empty() || r.msg.empty()) {
        platform::outln("Usage: kelvra.exe <node> <filename> no <to_node> <msg>");
        quit(0);
      }
    }
    if (*a == "nmmgr") {
      r.nmmgr = true;
      ++i;
      int32_t n = 0;
      // The number must follow directly; i already stands on it, so the loop goes on behind it.
      if (i >= args.size() || !strtoint(args[i], n) || n == 0) {
        platform::outln("Usage: kelvra.exe 0 - nmmgr <node>");
        quit(0);
      }
      r.nmmgr_node = static_cast<uint8_t>(n & 0xFF);
      // The tests below now see the number instead of the word "nmmgr".
      a = &args[i];
    }
    if (*a == "wait") r.wait = true;
    if (*a == "buildcfg") r.buildcfg = true;
    if (begins(*a, "sconf=")) r.sconf = absolute(a->substr(6));
    if (*a == "login") r.login = true;
    if (*a == "logout") r.logout = true;
    if (*a == "ansdaemon") r.ansdaemon = true;
    if (begins(*a, "conv=")) {
      // 5 is the length of "conv=", as 6 is that of "sconf=" above; a bare "conv=" still sets the
      // flag.
      r.packer_ext = cut(a->substr(5));
      r.conv = true;
    }
    if (begins(*a, "@")) {
      r.filelist = absolute(a->substr(1));
      r.listmode = true;
    }
  }
}
