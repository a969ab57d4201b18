#include "upload/virusscan.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/process.h"

namespace {
bool blankchar(char c) { return c == ' ' || c == '\t'; }

// The arguments as the debug line shows them: one with a blank, or an
// empty one, in double quotes, so the split can be seen.
std::string showargs(const std::vector<std::string> &argv) {
  std::string s;
  for (auto &a : argv) {
    bool quote = a.empty() || a.find_first_of(" \t") != std::string::npos;
    s += " " + (quote ? "\"" + a + "\"" : a);
  }
  return s;
}
} // namespace

std::vector<std::string> splitargs(const std::string &cmdline) {
  std::vector<std::string> args;
  std::string arg;
  bool inword = false, quoted = false;
  for (char c : cmdline) {
    if (c == '"') {
      quoted = !quoted;
      inword = true;
    } else if (blankchar(c) && !quoted) {
      if (inword) args.push_back(arg);
      arg.clear();
      inword = false;
    } else {
      arg += c;
      inword = true;
    }
  }
  if (inword) args.push_back(arg);
  return args;
}

int32_t virusscan(int32_t node) {
  dbg("** dbg: executing virus scanner node#" + inttostr(node));
  // Never cut: a cut would name another directory, or none.
  std::string cmdline = replacestr("%f", settings.vcmdline, workdir(node), std::string::npos);
  std::vector<std::string> argv = splitargs(cmdline);
  argv.insert(argv.begin(), settings.vprg);
  dbg("executing scan:" + showargs(argv));
  platform::runoptions opt;
  opt.timelimit_s = settings.runlimit;
  int32_t rc = platform::run_program(argv, opt);
  dbg("errorlevel:" + inttostr(rc));
  return rc;
}
