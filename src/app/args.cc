#include "app/args.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "buildinfo.h"
#include "config/nodepath.h"
#include "platform/console.h"
#include "platform/dirs.h"

#include <algorithm>
#include <cstring>

namespace {
std::string absolute(const std::string &p) { return cut(platform::absolute_path(p)); }

using argv = std::vector<std::string>;
void takeseekhold(const argv &, size_t &, const std::string &) { runstate.seekhold = true; }
void takeverbose(const argv &, size_t &, const std::string &) { runstate.verbose = true; }
void takeverbose2(const argv &, size_t &, const std::string &) { runstate.verbose = runstate.verbose2 = true; }
void takewait(const argv &, size_t &, const std::string &) { runstate.wait = true; }
void takesconf(const argv &, size_t &, const std::string &rest) { runstate.sconf = absolute(rest); }

void takefilelist(const argv &, size_t &, const std::string &rest) {
  runstate.filelist = absolute(rest);
  runstate.listmode = true;
}

// The words that change how a mode runs. The usage text shows these as
// options and the next ones after the modes, with the commands.
const wordrow options[] = {
    {"-d", false, "-d", "Search file from user holddir.", takeseekhold},
};
// Read before every other word, so each knows them, a usage stop included.
const wordrow verbosity[] = {
    {"--verbose", false, "--verbose", "Show what's going on.", takeverbose},
    {"--verbose2", false, nullptr, nullptr, takeverbose2},
};
const wordrow commandoptions[] = {
    {"sconf=", true, "sconf=<file>", "Specify alternate configuration file.", takesconf},
    {"wait", false, "wait", "Wait for keypress before sending ok to sout.", takewait},
    {"@", true, "@<filelist>", "Scan files listed in text file. ", takefilelist},
};

// Where the help texts start.
constexpr size_t helpcolumn = 24;

void printrow(const wordrow &w) {
  if (!w.usage) return;
  std::string line = "  " + std::string(w.usage);
  line.resize(std::max(line.size() + 1, helpcolumn), ' ');
  std::string help = w.help;
  for (size_t nl; (nl = help.find('\n')) != std::string::npos; help.erase(0, nl + 1)) {
    platform::outln(line + help.substr(0, nl));
    line = std::string(helpcolumn, ' ');
  }
  platform::outln(line + help);
}

void printusage() {
  const std::string name = runstate.progname;
  platform::outln("");
  platform::outln("Usage: " + name + " <node> <filename> [<option> <command>]");
  platform::outln("");
  platform::outln("option:");
  for (const wordrow &w : options) printrow(w);
  for (const wordrow &w : verbosity) printrow(w);
  platform::outln("");
  platform::outln("command:");
  for (const moderow &m : modes) printrow(m.w);
  for (const wordrow &w : commandoptions) printrow(w);
  platform::outln("");
  platform::outln("  " + name + " --help | -h       this text;  " + name + " --version | -V   the version");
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

bool names(const wordrow &w, const std::string &arg) {
  return w.word && (w.prefix ? arg.starts_with(w.word) : arg == w.word);
}

// The word's operands taken, or false when arg is not the word.
bool takeword(const wordrow &w, const std::vector<std::string> &args, size_t &i) {
  if (!names(w, args[i])) return false;
  if (w.take) w.take(args, i, w.prefix ? args[i].substr(std::strlen(w.word)) : std::string());
  return true;
}

void takeverbosity(const std::vector<std::string> &args) {
  for (size_t i = 2; i < args.size(); ++i)
    for (const wordrow &w : verbosity) takeword(w, args, i);
}

// A word given, its operands taken. The operands of "no" are words as
// well: a message word such as "login" asks for that mode.
void takeargument(const std::vector<std::string> &args, size_t &i, std::vector<bool> &given) {
  for (const wordrow &w : options)
    if (takeword(w, args, i)) return;
  for (const wordrow &w : commandoptions)
    if (takeword(w, args, i)) return;
  for (size_t m = 0; m < modes.size(); ++m)
    if (takeword(modes[m].w, args, i)) {
      given[m] = true;
      return;
    }
}
} // namespace

const moderow &parseargs(const std::vector<std::string> &args) {
  runstaterec &r = runstate;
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
  takeverbosity(args);
  std::vector<bool> given(modes.size(), false);
  for (size_t i = 2; i < args.size(); ++i) takeargument(args, i, given);
  size_t m = 0;
  while (m + 1 < modes.size() && !given[m]) ++m;
  r.traits = modes[m].traits;
  return modes[m];
}

