/*
 * Builds the program's letters in two stages: installtemplates stores them in settings with
 * placeholders intact, and expandtpl fills one line at a time from its arguments, username and
 * runstate. Those globals must be set before a line is expanded, but not before the letters are
 * installed.
 */
#include "config/template.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "config/sinfile.h"

std::string expandtpl(const std::string &line, const std::string &zdir, const std::string &file,
                      const std::string &found) {
  std::string work = cut(line);
  // Each step works on the previous one's result, so the order counts: found goes in last and no
  // later step looks for placeholders inside it.
  auto step = [&work](const char *placeholder, const std::string &value) {
    std::string next = replacestr(placeholder, work, value);
    // A line that is only the placeholder of an empty value stays as it is.
    if (!next.empty()) work = next;
  };
  // The placeholder is the two characters backslash and n, not a line feed.
  step("\\n", std::string(12, ' '));
  step("%u", username);
  step("%d", runstate.cur_year + "/" + runstate.cur_month + "/" + runstate.cur_day);
  step("%v", version_banner);
  step("%f", file);
  step("%z", zdir);
  step("%s", found);
  return work;
}

namespace {
// A placeholder stands at most once in a line, since expandtpl replaces just the first.
std::vector<std::string> letter(const std::string &what) {
  const std::string indent(4, ' '), signoff(28, ' ');
  return {
      "Dear SysOp,",
      "\\n",
      indent + "User %u has just uploaded " + what,
      indent + "I moved uploaded file \"%f\" into \"%z\".",
      "\\n",
      signoff + "Take care,",
      signoff + "%v.",
  };
}
} // namespace

void installtemplates() {
  settings.vfoundtpl = letter("a virus.");
  settings.smovetpl = letter("a file archived by unknown archiver.");
  settings.scorrtpl = letter("a corrupted archive file.");
  // %z: where the board has the file already (area/name).
  const std::string indent(4, ' '), signoff(28, ' ');
  // %z: the format asked for.
  settings.sconvtpl = {"Dear SysOp,", "\\n", indent + "User %u asked for \"%f\" in %z.",
                       indent + "It was not converted: the upload stays as it was.", "\\n", signoff + "Take care,",
                       signoff + "%v."};
  settings.dupetpl = {"Dear %u,", "\\n", indent + "the file \"%f\" you uploaded is on this board already,",
                      indent + "as \"%z\". It was not added a second time.", "\\n", signoff + "Take care,",
                      signoff + "%v."};
}
