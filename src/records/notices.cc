#include "records/notices.h"
#include "base/callertext.h"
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
// Findings a letter lists one a line; the rest are counted.
constexpr size_t maxfound = 10;

// Empty when nothing was left out, which the callers take as nothing to add; 12 findings with 10
// shown give "and 2 more."
std::string morefound(size_t shown, size_t all) {
  return all > shown ? "and " + inttostr(static_cast<int64_t>(all - shown)) + " more." : std::string();
}

// The lines the detail adds, written as they are: no placeholder in a
// reason, a path or a finding is ever expanded.
std::vector<std::string> detaillines(const noticedetail &d) {
  std::vector<std::string> lines;
  if (!d.reason.empty()) lines.push_back("    " + d.reason);
  if (!d.found.empty()) lines.push_back("    The virus scanner reported:");
  size_t shown = std::min(d.found.size(), maxfound);
  for (size_t i = 0; i < shown; ++i) lines.push_back("      " + d.found[i]);
  if (std::string more = morefound(shown, d.found.size()); !more.empty()) lines.push_back("      " + more);
  if (!d.description.empty()) lines.push_back("    Its description: " + d.description);
  return lines;
}

// The letter's lines: the template expanded, the move's line (line 4)
// replaced when the upload could not be moved, the detail after line 3.
// Every line cut to the letter's width.
std::vector<std::string> letterlines(const std::vector<std::string> &tpl, const std::string &zdir,
                                     const std::string &file, const noticedetail &d) {
  std::vector<std::string> lines;
  std::string found = foundtext(d.found);
  for (const std::string &l : tpl) lines.push_back(expandtpl(l, zdir, file, found));
  if (!d.notmoved.empty() && lines.size() >= 4) {
    lines[3] = "    I could not move uploaded file \"" + file + "\" into \"" + zdir + "\": " + d.notmoved;
    lines.insert(lines.begin() + 4, "    It stays at \"" + d.where + "\".");
  }
  std::vector<std::string> extra = detaillines(d);
  lines.insert(lines.begin() + static_cast<long>(std::min<size_t>(3, lines.size())), extra.begin(), extra.end());
  for (std::string &l : lines) l = cut(filetext(l));
  return lines;
}

// The uploader's letter when the upload could not be moved into found-dir:
// the configured one tells that it was taken off line, which did not
// happen. It says what did.
const std::vector<std::string> notmovedtpl = {
    "Hello %u,",
    "\\n",
    "your upload \"%f\" contained a virus. It was held back and is not passed",
    "to the board, but it could not be moved aside yet. The SysOp has been told.",
    "\\n",
    "%v",
};

std::vector<std::string> uploaderlines(const std::string &file, const noticedetail &d) {
  std::vector<std::string> lines;
  for (const std::string &l : d.notmoved.empty() ? settings.ufmsg : notmovedtpl)
    lines.push_back(filetext(expandtpl(l, settings.found_dir, file, foundtext(d.found))));
  return lines;
}

void showcmd(const cmdline &command) { dbg2(settings.comspec + " -c " + cmdtext(command)); }

// Whether the posting tool could be started or did its job is not ours
// to judge: the verdict stands either way.
void deliver(const cmdline &command) { runcmd(command, {settings.bbsdir, "", settings.runlimit}); }

// A letter of these lines to the SysOp, in the node's file named from base.
void posttosysop(const std::string &base, const std::vector<std::string> &lines) {
  std::string letter = nodefile(base);
  writelines(letter, lines);
  dbg("** dbg: Writing message..");
  cmdline command = noticecmd(letter, settings.found_user);
  showcmd(command);
  deliver(command);
}

void notifysysop(const std::string &base, const std::vector<std::string> &tpl, const std::string &file,
                 const noticedetail &d) {
  posttosysop(base, letterlines(tpl, settings.unknowndir, file, d));
}
} // namespace

// Twelve findings give the first ten joined by "; " and then "; and 2 more."; no findings give an
// empty text.
std::string foundtext(const std::vector<std::string> &found) {
  std::string text;
  size_t shown = std::min(found.size(), maxfound);
  for (size_t i = 0; i < shown; ++i) text += (i ? "; " : "") + found[i];
  if (std::string more = morefound(shown, found.size()); !more.empty()) text += "; " + more;
  return text;
}

cmdline noticecmd(const std::string &letter, const std::string &recipient) {
  cmdline c = fillcmd(settings.found_cmdline,
                      {{"%f", letter}, {"%u", recipient}, {"%a", settings.found_conf}});
  // Put in front only after the filling, so a %f, %u or %a in bbsdir's own path is not replaced.
  c.insert(c.begin(), cmdpiece{settings.bbsdir + "/", false});
  return c;
}

void notifyvirus(const std::string &file, const noticedetail &d) {
  std::string sysopletter = nodefile("vfound-"), userletter = nodefile("vusrmsg-");
  writelines(sysopletter, letterlines(settings.vfoundtpl, settings.found_dir, file, d));
  writelines(userletter, uploaderlines(file, d));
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

void notifyunknown(const std::string &file, const noticedetail &d) { notifysysop("smove-", settings.smovetpl, file, d); }

void notifycorrupt(const std::string &file, const noticedetail &d) { notifysysop("scorr-", settings.scorrtpl, file, d); }

void notifyconversion(const std::string &file, const std::string &format, const noticedetail &d) {
  posttosysop("sconv-", letterlines(settings.sconvtpl, format, file, d));
}

void notifylater(const std::string &file, const std::string &why, size_t waiting) {
  std::string retry = settings.laterretry > 0
                          ? "The answer daemon tries them every " + inttostr(settings.laterretry) + " minutes (laterretry=), "
                          : std::string("The answer daemon tries them ");
  std::vector<std::string> lines = {
      "Hello " + settings.found_user + ",",
      "",
      "    Kelvra cannot check uploads now, so none is judged until it can:",
      "    " + why,
      "    The upload \"" + file + "\" waits untouched in the upload directory, queued in",
      "    " + tmpfile("soutfilez") + "; " + inttostr(static_cast<long long>(waiting)) +
          (waiting == 1 ? " upload waits" : " uploads wait") + " there now, and every",
      "    upload that comes meanwhile waits with them.",
      "    " + retry + "on a key at its console",
      "    and at the daily hold check (scanhour=).",
      "    This is the one letter about it until a scan succeeds again.",
  };
  // The upload's name is the uploader's: its control bytes go in escaped.
  for (std::string &l : lines) l = cut(filetext(l));
  posttosysop("slater-", lines);
}

// The place on the board goes in where the other letters pass a directory; the empty detail adds
// no lines.
void notifydupe(const std::string &file, const std::string &where) {
  std::string letter = nodefile("udupe-");
  writelines(letter, letterlines(settings.dupetpl, where, file, {}));
  dbg("** dbg: Writing message..");
  if (runstate.listmode) {
    dbg("** dbg: listmode -- udupe not sent.");
    return;
  }
  cmdline command = noticecmd(letter, username);
  showcmd(command);
  deliver(command);
}

void notifyrescan(const std::vector<std::string> &lines) {
  std::vector<std::string> shown;
  for (const std::string &l : lines) shown.push_back(cut(filetext(l)));
  posttosysop("srescan-", shown);
}
