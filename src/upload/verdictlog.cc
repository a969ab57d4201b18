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

std::string logfield(const std::string &value) { return filetext(value, true); }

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
