#include "records/notices.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "config/template.h"

#include <algorithm>
#include <vector>

namespace {
void writeletter(const std::string &path, const std::vector<std::string> &tpl,
                 const std::string &zdir, const std::string &file) {
  std::vector<std::string> lines;
  for (const std::string &l : tpl) lines.push_back(expandtpl(l, zdir, file));
  writelines(path, lines);
}

void showcmd(const cmdline &command) { dbg2(settings.comspec + " -c " + cmdtext(command)); }

// Whether the posting tool could be started or did its job is not ours
// to judge: the verdict stands either way.
void deliver(const cmdline &command) { runcmd(command, {settings.bbsdir, "", settings.runlimit}); }

void notifysysop(const std::string &base, const std::vector<std::string> &tpl, const std::string &file) {
  std::string letter = nodefile(base);
  writeletter(letter, tpl, settings.unknowndir, file);
  dbg("** dbg: Writing message..");
  cmdline command = noticecmd(letter, settings.found_user);
  showcmd(command);
  deliver(command);
}
} // namespace

cmdline noticecmd(const std::string &letter, const std::string &recipient) {
  cmdline c = fillcmd(settings.found_cmdline,
                      {{"%f", letter}, {"%u", recipient}, {"%a", settings.found_conf}});
  c.insert(c.begin(), cmdpiece{settings.bbsdir + "/", false});
  return c;
}

void notifyvirus(const std::string &file) {
  std::string sysopletter = nodefile("vfound-"), userletter = nodefile("vusrmsg-");
  writeletter(sysopletter, settings.vfoundtpl, settings.found_dir, file);
  writeletter(userletter, settings.ufmsg, settings.found_dir, file);
  dbg("** dbg: Writing messages..");
  cmdline command = noticecmd(sysopletter, settings.found_user);
  showcmd(command);
  deliver(command);
  if (runstate.listmode) {
    dbg("** dbg: listmode -- vusrmsg not sent.");
    return;
  }
  deliver(noticecmd(userletter, username));
}

void notifyunknown(const std::string &file) { notifysysop("smove-", settings.smovetpl, file); }
void notifycorrupt(const std::string &file) { notifycorrupt(file, ""); }

void notifycorrupt(const std::string &file, const std::string &reason) {
  std::vector<std::string> tpl = settings.scorrtpl;
  // After the line that says what was uploaded.
  if (!reason.empty()) tpl.insert(tpl.begin() + static_cast<long>(std::min<size_t>(3, tpl.size())), "    " + reason);
  notifysysop("scorr-", tpl, file);
}

void notifydupe(const std::string &file, const std::string &where) {
  std::string letter = nodefile("udupe-");
  writeletter(letter, settings.dupetpl, where, file);
  dbg("** dbg: Writing message..");
  if (runstate.listmode) {
    dbg("** dbg: listmode -- udupe not sent.");
    return;
  }
  cmdline command = noticecmd(letter, username);
  showcmd(command);
  deliver(command);
}
