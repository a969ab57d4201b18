#include "upload/verdictlog.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "records/notices.h"

std::string logfield(const std::string &value) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c == 0x7f) out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    else out += static_cast<char>(c);
  }
  return out;
}

void logverdict(const uploadfile &f, const std::string &verdict) {
  if (settings.verdictlog.empty()) return;
  std::string format = f.archnum >= 1 && f.archnum <= settings.narch ? archdefn(f.archnum).ext : "unknown";
  std::string line;
  for (const std::string &field : {platform::iso_local_time(), inttostr(runstate.node), username, f.received,
                                   inttostr(f.size), format, verdict, f.path,
                                   foundtext(f.found)})
    line += (line.empty() ? "" : "\t") + logfield(field);
  if (!platform::append_once(settings.verdictlog, line + "\n"))
    problemline("verdictlog: " + settings.verdictlog + ": cannot be written.");
}
