#include "config/sinfile.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"

std::string username;
std::atomic<bool> sinmode{false};

std::string sinpath() { return nodefile("sin"); }

void initsin() {
  newinit();
  if (!runstate.traits.readssin || fileexists(sinpath())) return;
  problemline(sinpath() + ": no such file.");
  problemline("User information file not found. Using defaults.");
  writelines(sinpath(), {"Foo Bar", "-"});
}

void readsin() {
  std::string path = sinpath();
  dbg("** dbg: Reading user information \"" + path + "\".");
  if (!fileexists(path)) {
    problemline(path + ": no such file.");
    writelines(path, {"FooBar", "-"});
  }
  std::vector<std::string> lines = readlines(path);
  username = lines.size() > 0 ? lines[0] : std::string();
  sinmode = lines.size() > 1 && lines[1] == "1";
}
