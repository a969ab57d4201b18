#include "app/args.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "buildinfo.h"
#include "platform/console.h"
#include "platform/dirs.h"

namespace {
void printusage() {
  const std::string name = runstate.progname;
  const std::string lines[] = {
      "",
      "Usage: " + name + " <node> <filename> [<option> <command>]",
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
      "  checkcfg              Check the configuration and the board without changing them.",
      "  wait                  Wait for keypress before sending ok to sout.",
      "  no <to_node> <msg>    Send nodemessage to user via Kelvra dude.",
      "  ansdaemon             Answer daemon for Kelvra dude.",
      "  login                 Add Kelvra dude to BBBS.",
      "  logout                Remove Kelvra dude from BBBS.",
      "  @<filelist>           Scan files listed in text file. ",
      "  nmmgr <node>          Nodemessage manager",
      "",
      "  " + name + " --help | -h       this text;  " + name + " --version | -V   the version",
  };
  for (const std::string &l : lines) platform::outln(l);
}

// Asked for in the node's place, where no node number can stand.
void helporversion(const std::string &first) {
  if (first == "--help" || first == "-h") {
    printusage();
    quit(0);
  }
  if (first == "--version" || first == "-V") {
    platform::outln(std::string(version_banner) + " (build " + inttostr(build_number) + "), built " +
                    buildinfo_date + " from commit " + buildinfo_commit + ".");
    quit(0);
  }
}

std::string absolute(const std::string &p) { return cut(platform::absolute_path(p)); }

void givemode(const std::string &word) {
  if (!modegiven(word)) runstate.modes.push_back(word);
}

// What the lower layers are told of the mode that will run.
modetraits traitsofmodes() {
  modetraits t;
  t.uploadrun = uploadmode();
  t.readssin = !modegiven("buildcfg") && !modegiven("checkcfg");
  t.writescomment = !modegiven("checkcfg");
  t.makesworkdir = modegiven("buildcfg");
  t.collects = modegiven("checkcfg");
  t.daemon = modegiven("ansdaemon");
  return t;
}
} // namespace

void parseargs(const std::vector<std::string> &args) {
  runstaterec &r = runstate;
  r.modes.clear();
  r.wait = r.listmode = r.seekhold = false;
  if (!args.empty()) helporversion(args[0]);
  if (args.size() < 2) {
    printusage();
    quit(42);
  }
  int32_t node = 0;
  if (!strtoint(args[0], node) || node > 250) stop("Invalid nodenumber.", 42);
  r.node = node;
  r.nodeknown = true;
  r.user_file_name = args[1]; // a name too long is refused, never cut to another's
  r.verbose = r.verbose2 = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--verbose") r.verbose = true;
    if (args[i] == "--verbose2") r.verbose = r.verbose2 = true;
  }
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string *a = &args[i];
    if (*a == "-d") r.seekhold = true;
    if (*a == "no") {
      givemode("no");
      r.to_node = i + 1 < args.size() ? cut(args[i + 1], 80) : std::string();
      std::string m;
      for (size_t k = i + 2; k < args.size() && m.size() < 80; ++k) m += args[k] + " ";
      r.msg = cut(m, 80);
      if (r.to_node.empty() || r.msg.empty()) stop("Usage: " + r.progname + " <node> <filename> no <to_node> <msg>");
    }
    if (*a == "nmmgr") {
      givemode("nmmgr");
      ++i;
      int32_t n = 0;
      if (i >= args.size() || !strtoint(args[i], n) || n == 0) stop("Usage: " + r.progname + " 0 - nmmgr <node>");
      // The low 8 bits of a larger number would open another node's console.
      refusetargetnode("nmmgr", args[i], 250, 0);
      r.nmmgr_node = static_cast<uint8_t>(n);
      a = &args[i];
    }
    if (*a == "wait") r.wait = true;
    if (*a == "buildcfg") givemode("buildcfg");
    if (*a == "checkcfg") givemode("checkcfg");
    if (a->starts_with("sconf=")) r.sconf = absolute(a->substr(6));
    for (const char *word : {"login", "logout", "ansdaemon", "dupeindex"})
      if (*a == word) givemode(word);
    if (a->starts_with("conv=")) {
      r.packer_ext = cut(a->substr(5));
      givemode("conv=");
    }
    if (a->starts_with("@")) {
      r.filelist = absolute(a->substr(1));
      r.listmode = true;
    }
  }
  r.traits = traitsofmodes();
}

void refusetargetnode(const char *what, const std::string &operand, int32_t nodes, int32_t botnode) {
  int32_t last = nodes >= 1 && nodes <= 250 ? nodes : 250;
  int32_t n = 0;
  if (!strtoint(operand, n)) return; // the caller's own message names that
  if ((n >= 1 && n <= last) || (n == botnode && n >= 1 && n <= 250)) return;
  std::string also = botnode >= 1 && botnode <= 250 && botnode > last ? " or the bot's " + inttostr(botnode) : "";
  problemline(std::string(what) + ": node " + operand + " is not a node of this board (1 to " + inttostr(last) + also +
              "). Refused.");
  quit(42);
}
