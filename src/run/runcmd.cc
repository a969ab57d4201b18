#include "run/runcmd.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "platform/process.h"

cmdline fillcmd(const std::string &command, const std::vector<cmdvalue> &values) {
  cmdline pieces{{command, false}};
  for (const cmdvalue &p : values) {
    std::string name = p.name;
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (pieces[k].value) continue;
      size_t at = pieces[k].text.find(name);
      if (at == std::string::npos) continue;
      std::string after = pieces[k].text.substr(at + name.size());
      pieces[k].text.resize(at);
      pieces.insert(pieces.begin() + static_cast<long>(k) + 1,
                    {cmdpiece{p.value, true}, cmdpiece{std::move(after), false}});
      break;
    }
  }
  return pieces;
}

std::string cmdtext(const cmdline &c, const std::string &suffix) {
  std::string line;
  for (const cmdpiece &p : c) line += p.value ? shellquote(p.text) : p.text;
  return line + suffix;
}

int runcmd(const std::string &line, const std::string &cwd) {
  if (settings.comspec.empty()) return 127;
  platform::runoptions opt;
  opt.cwd = cwd;
  return platform::run_program({settings.comspec, "-c", line}, opt);
}

int runcmd(const cmdline &c, const cmdrun &how) { return runcmd(cmdtext(c, how.suffix), how.cwd); }
