/*
 * Writes the verdict log's tab-separated lines and splits them again. Both log functions pass nine
 * fields in the same order to one helper, which escapes each through logfield before joining them,
 * so a raw tab in a line can only be a separator; logline relies on that.
 */
#include "upload/verdictlog.h"
#include "base/callertext.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "records/notices.h"

#include <cctype>

std::string logfield(const std::string &value) { return filetext(value, true); }

namespace {
void appendline(const std::vector<std::string> &fields) {
  if (settings.verdictlog.empty()) return;
  std::string line;
  // The tab is left out while line is still empty, so the first field must hold text, as the time
  // does; an empty one would shift the later columns.
  for (const std::string &field : fields) line += (line.empty() ? "" : "\t") + logfield(field);
  if (!platform::append_once(settings.verdictlog, line + "\n"))
    problemline("verdictlog: " + settings.verdictlog + ": cannot be written.");
}
} // namespace

void logverdict(const uploadfile &f, const std::string &verdict) {
  // narch + 1 stands for no archiver, so the range is tested before archdefn is asked.
  std::string format = f.archnum >= 1 && f.archnum <= settings.narch ? archdefn(f.archnum).ext : "unknown";
  appendline({platform::iso_local_time(), inttostr(runstate.node), username, f.received, inttostr(f.size), format,
              verdict, f.path, foundtext(f.found)});
}

void logrescan(const std::string &uploader, const std::string &name, int64_t size, const std::string &path,
               const std::vector<std::string> &found) {
  appendline({platform::iso_local_time(), "rescan", uploader, name, inttostr(size), "unknown", "virus", path,
              foundtext(found)});
}

std::vector<std::string> logline(const std::string &line) {
  // Starting with one field makes an empty line give one empty field, and "a" plus a tab give two.
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
      continue;
    }
    // A backslash that ends the line has nothing to escape and is kept.
    if (c != '\\' || i + 1 >= line.size()) {
      fields.back() += c;
      continue;
    }
    char e = line[++i];
    if (e == 't') fields.back() += '\t';
    else if (e == 'n') fields.back() += '\n';
    else if (e == 'r') fields.back() += '\r';
    else if (e == 'x' && i + 2 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
             std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
      // For \x1b, i stands on the x: the digits give byte 27 and are then skipped.
      fields.back() += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else fields.back() += e;
  }
  return fields;
}
