#include "records/notices.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "frame/nodepath.h"
#include "frame/runstate.h"
#include "frame/strutil.h"
#include "frame/textfile.h"
#include "records/template.h"
#include "upload/fileops.h"
#include "upload/runcmd.h"

#include <vector>

namespace {
void writeletter(const std::string &path, const std::vector<std::string> &tpl,
                 const std::string &zdir) {
  std::vector<std::string> lines;
  for (const std::string &l : tpl) lines.push_back(expandtpl(l, zdir));
  writelines(path, lines);
}

void showcmd(const std::string &command) { dbg2(settings.comspec + " -c " + command); }

// Whether the posting tool could be started or did its job is not ours
// to judge: the verdict stands either way.
void deliver(const std::string &command) {
  changedir(settings.bbsdir);
  runcmd(command);
}

void notifysysop(const std::string &base, const std::vector<std::string> &tpl) {
  std::string letter = nodefile(base);
  writeletter(letter, tpl, settings.unknowndir);
  dbg("** dbg: Writing message..");
  std::string command = noticecmd(letter, settings.found_user);
  showcmd(command);
  deliver(command);
}
} // namespace

std::string noticecmd(const std::string &letter, const std::string &recipient) {
  return settings.bbsdir + "/" +
         fillcmd(settings.found_cmdline,
                 {{"%f", shellquote(letter)},
                  {"%u", shellquote(recipient)},
                  {"%a", shellquote(settings.found_conf)}});
}

void notifyvirus() {
  std::string sysopletter = nodefile("vfound-"), userletter = nodefile("vusrmsg-");
  writeletter(sysopletter, settings.vfoundtpl, settings.found_dir);
  writeletter(userletter, settings.ufmsg, settings.found_dir);
  dbg("** dbg: Writing messages..");
  std::string command = noticecmd(sysopletter, settings.found_user);
  showcmd(command);
  deliver(command);
  if (runstate.listmode) {
    dbg("** dbg: listmode -- vusrmsg not sent.");
    return;
  }
  deliver(noticecmd(userletter, username));
}

void notifyunknown() { notifysysop("smove-", settings.smovetpl); }
void notifycorrupt() { notifysysop("scorr-", settings.scorrtpl); }
