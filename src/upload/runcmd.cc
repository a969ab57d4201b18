/*
 * Builds a command line from a template and runs it through the configured command processor,
 * handing back the exit code.
 */
#include "upload/runcmd.h"
#include "config/settings.h"
#include "platform/process.h"

int runcmd(const std::string &line) {
  if (settings.comspec.empty()) return 127;
  return platform::run_program({settings.comspec, "-c", line});
}

std::string fillcmd(const std::string &command, const std::vector<cmdvalue> &values) {
  struct piece {
    std::string text;
    bool value;
  };
  std::vector<piece> pieces{{command, false}};
  for (const cmdvalue &p : values) {
    std::string name = p.name;
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (pieces[k].value) continue;
      size_t at = pieces[k].text.find(name);
      if (at == std::string::npos) continue;
      std::string after = pieces[k].text.substr(at + name.size());
      pieces[k].text.resize(at);
      // The piece splits around the value, which is marked so that later placeholders skip it: "x
      // %f %n" becomes "x ", value, " %n", and %n is then sought only in the outer pieces.
      pieces.insert(pieces.begin() + static_cast<long>(k) + 1,
                    {piece{p.value, true}, piece{std::move(after), false}});
      break;
    }
  }
  std::string line;
  for (const piece &p : pieces) line += p.text;
  return line;
}
