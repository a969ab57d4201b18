#include "records/laterqueue.h"
#include "base/dirlock.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/files.h"
#include "records/notices.h"

#include <algorithm>
#include <vector>

namespace {
// Present while an upload queued as later waits for a hold check.
std::string markerpath() { return tmpfile("kelvra-later"); }
// Present while the scanner (or the work directory, or an archiver) cannot
// check: line 1 what failed, then each upload it held, once however often
// a retry queued it again.
std::string outagepath() { return tmpfile("kelvra-outage"); }

// A tab or line end in the uploader's name would end the queue line's
// name field or start another line.
std::string queuefield(std::string s) {
  for (char &c : s)
    if (c == '\t' || c == '\r' || c == '\n' || c == '\x1a') c = ' ';
  return s;
}

size_t queuedcount(const std::string &queue) {
  return fileexists(queue) ? textlines(platform::read_whole(queue)).size() : 0;
}

// Counts the upload in the outage; true when it opened the outage.
bool countinoutage(const std::string &why, const std::string &name) {
  std::string path = outagepath();
  bool opens = !fileexists(path);
  std::vector<std::string> lines = opens ? std::vector<std::string>{why} : readlines(path, std::string::npos);
  if (lines.empty()) lines.push_back(why);
  if (std::find(lines.begin() + 1, lines.end(), name) != lines.end()) return false;
  lines.push_back(name);
  writelines(path, lines);
  return opens;
}
} // namespace

bool queuelater(const std::string &name, const std::string &uploader, const std::string &why) {
  std::string queue = tmpfile("soutfilez");
  size_t waiting = 0;
  bool opens = false;
  {
    dirlock lock(settings.tmpdir);
    if (!platform::append_once(queue, crlftext({name + "\t" + queuefield(uploader)}))) return false;
    platform::append_once(markerpath(), "");
    opens = countinoutage(why, name);
    waiting = queuedcount(queue);
  }
  // Posted outside the lock: the other nodes queue meanwhile.
  if (opens) notifylater(name, why, waiting);
  return true;
}

void endoutage() {
  std::string path = outagepath();
  if (!fileexists(path)) return;
  dirlock lock(settings.tmpdir);
  if (!fileexists(path)) return;
  size_t held = readlines(path, std::string::npos).size();
  if (!platform::remove_file(path)) return;
  platform::outln("The check of uploads works again; " + inttostr(static_cast<long long>(held > 0 ? held - 1 : 0)) +
                  " waited for it in the hold queue.");
}

bool laterwaiting() { return fileexists(markerpath()); }

void laterqueuetaken() { platform::remove_file(markerpath()); }
