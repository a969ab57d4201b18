/*
 * Reads the user's name and message switch from the node's user information file into two globals.
 * initsin can put a default file in place beforehand; readsin creates one itself when none can be
 * read.
 */
#include "config/sinfile.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/files.h"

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
  std::string text;
  if (!platform::read_if_readable(path, text)) {
    problemline(path + ": no such file.");
    writelines(path, {"FooBar", "-"});
    text = platform::read_whole(path);
  }
  std::vector<std::string> lines = textlines(text);
  username = lines.size() > 0 ? lines[0] : std::string();
  // Exactly "1" turns it on; the default "-" or a missing second line makes it false.
  sinmode = lines.size() > 1 && lines[1] == "1";
}
