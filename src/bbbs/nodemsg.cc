#include "bbbs/nodemsg.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/failure.h"
#include "platform/threads.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace {

// One node's file inside this process: its operations never interleave.
struct nodestate {
  std::mutex m;
};

// The nodes whose batch the calling thread is handing on right now.
thread_local std::vector<long long> handlingnodes;

// The node files the calling thread's handling answered into since their
// last flush.
thread_local std::vector<std::string> answered;

// The answers on the device, with the names of files they made, before a
// journal says what they answer is done with.
void keepanswers() {
  if (answered.empty()) return;
  // One the board has removed meanwhile needs nothing more.
  for (const std::string &path : answered)
    if (!platform::sync_file(path) && platform::lstat_path(path).exists) platform::fail_code(101);
  // They all lie in the one directory of the node files.
  if (!platform::sync_dir(dirpart(answered.front()) + ".")) platform::fail_code(101);
  answered.clear();
}

bool handledhere(long long node) {
  return std::find(handlingnodes.begin(), handlingnodes.end(), node) != handlingnodes.end();
}

nodestate &stateof(long long node) {
  static std::mutex registry;
  static std::map<long long, std::unique_ptr<nodestate>> states;
  std::lock_guard<std::mutex> g(registry);
  auto &s = states[node];
  if (!s) s = std::make_unique<nodestate>();
  return *s;
}

// The node's file, created when missing, with the lock of every Kelvra
// process held. A receiver may take the file away between our open and
// our lock; then the name is opened again.
platform::filehandle openlocked(const std::string &path) {
  for (;;) {
    platform::filehandle f = platform::open_append(path);
    platform::lock_exclusive(f);
    if (platform::names_handle(path, f)) return f;
  }
}

// Taken records wait in a file of their own beside the node's until they
// are handed on: a receiver killed meanwhile leaves it, and the next one
// of the node hands them on first.
std::string journalprefix(long long node) { return ".bbbsmsg." + inttostr(node) + "."; }

// Takes the node's file away under the lock: the old file gets a second
// name, the journal, and an empty file with its owner, group and mode is
// renamed over the name in one step, so a writer never finds the name
// missing. An empty handle when there is no file.
platform::filehandle takefile(const std::string &path, long long node, std::string &journal) {
  for (;;) {
    platform::filehandle f = platform::open_read_if_exists(path);
    if (!f.open()) return f;
    platform::lock_exclusive(f);
    if (!platform::names_handle(path, f)) continue;
    std::string fresh;
    platform::create_temp_beside(path, ".bbbsmsg-new.", fresh).close();
    platform::copy_permissions(path, fresh);
    // The name is this process's alone; the link wants it free.
    platform::create_temp_beside(path, journalprefix(node), journal).close();
    platform::remove_file(journal);
    if (platform::link_error(path, journal) != 0) journal.clear();
    int err = platform::rename_error(fresh, path);
    if (err != 0) platform::fail_errno(err, true, path.c_str());
    platform::unlock(f);
    return f;
  }
}

int64_t wholerecords(int64_t bytes) {
  return bytes / static_cast<int64_t>(nodemsgsize_rec) * static_cast<int64_t>(nodemsgsize_rec);
}

// Reads the records in [from, to) of f in pieces and hands each on.
void deliver(platform::filehandle &f, int64_t from, int64_t to,
             const std::function<void(const nodemsgrec &)> &handle) {
  constexpr size_t piece = nodemsgsize_rec * 128;
  std::string buf(piece, '\0');
  while (from < to) {
    size_t want = static_cast<size_t>(std::min<int64_t>(to - from, piece));
    size_t got = platform::read_at(f, buf.data(), want, from);
    size_t whole = got / nodemsgsize_rec * nodemsgsize_rec;
    if (whole == 0) break; // the file ended early
    for (size_t i = 0; i < whole; i += nodemsgsize_rec) {
      handle(decodenodemsg(buf.data() + i));
    }
    from += static_cast<int64_t>(whole);
  }
}

// The node's file emptied in place, so it stays the board's own (its
// inode, owner, group and mode): under the lock of every Kelvra process
// and a write lease, which is granted only while nobody else has the file
// open and makes every later open wait until it is given back, its whole
// records are copied into a journal and the file is cut to nothing. A
// torn record at its end, which nobody can finish any more, goes with it.
// Called under the lock of the node's state; held once the records are in
// the journal.
platform::leasestate takeinplace(const std::string &path, long long node, nodemsgtaken &t) {
  platform::filehandle f = platform::try_open_update(path);
  if (!f.open()) return platform::leasestate::unknown;
  platform::lock_exclusive(f);
  if (!platform::names_handle(path, f)) return platform::leasestate::busy;
  platform::leasestate ls = platform::take_write_lease(f);
  if (ls != platform::leasestate::held) return ls;
  int64_t whole = wholerecords(platform::handle_size(f));
  std::string data(static_cast<size_t>(whole), '\0');
  size_t got = whole > 0 ? platform::read_at(f, data.data(), data.size(), 0) : 0;
  data.resize(got / nodemsgsize_rec * nodemsgsize_rec);
  std::string journal;
  platform::filehandle j = platform::create_temp_beside(path, journalprefix(node), journal);
  platform::write_at(j, data, 0);
  // Readable by no one the board's file is not.
  platform::copy_permissions(path, journal);
  // The journal and its name on the device before the file is cut: a power
  // cut then finds the records in one or the other.
  if (!platform::sync_and_close(j) || !platform::sync_dir(dirpart(path) + ".")) platform::fail_code(101);
  platform::truncate_handle(f, 0);
  platform::release_lease(f);
  platform::unlock(f);
  t = {platform::open_read(journal), 0, platform::millis(), true, journal};
  return platform::leasestate::held;
}

// How long a file that others hold open is left for a later poll before
// it is taken away under a new name all the same.
constexpr uint32_t busywait_ms = 1000;

// A board writer may still be inside the open of the name it looked up
// just before the take, and no system call tells when that is over: a
// taken file is kept for the grace period, and beyond it for as long as
// another process holds it open for writing.
bool nowriterleft(const nodemsgreceiver &r, nodemsgtaken &t) {
  if (platform::millis() - t.takenat < r.grace_ms) return false;
  return !r.useleases || platform::other_writers(t.f) != platform::writerstate::some;
}

// At the end a taken file is followed this much beyond the grace period in
// which a late writer may still add to it, and looked at this often.
constexpr uint32_t endmargin_ms = 1000;
constexpr int endpoll_ms = 23;

} // namespace

std::string nodemsgpath(long long node) { return tmpfile("bbbsmsg." + inttostr(node)); }

std::string encodenodemsg(long long fromnode, const std::string &text) {
  std::string rec(nodemsgsize_rec, '\0');
  auto from = static_cast<uint16_t>(fromnode); // the low 16 bits
  rec[0] = static_cast<char>(from & 0xff);
  rec[1] = static_cast<char>(from >> 8);
  rec[2] = static_cast<char>(nodemsgtextfilter);
  rec[3] = 0;
  std::string t = cut(text, nodemsgtextwidth);
  rec.replace(4, t.size(), t);
  return rec;
}

nodemsgrec decodenodemsg(const char *rec) {
  auto byte = [rec](int i) { return static_cast<uint16_t>(static_cast<unsigned char>(rec[i])); };
  nodemsgrec r;
  r.fromnode = static_cast<uint16_t>(byte(0) | byte(1) << 8);
  r.filter = static_cast<uint16_t>(byte(2) | byte(3) << 8);
  if (r.filter == nodemsgtextfilter) {
    const char *text = rec + 4;
    size_t n = 0;
    while (n < nodemsgtextwidth && text[n] != '\0') ++n;
    r.text.assign(text, n);
  }
  return r;
}

void sendnodemsg(long long tonode, const std::string &text) {
  sendnodemsgfrom(settings.node, tonode, text);
}

void sendnodemsgfrom(long long fromnode, long long tonode, const std::string &text) {
  // The handling's answer to the node whose batch it handles goes with
  // that batch.
  if (handledhere(tonode)) return;
  std::string path = nodemsgpath(tonode);
  nodestate &st = stateof(tonode);
  std::lock_guard<std::mutex> g(st.m);
  if (runstate.verbose && !fileexists(path)) dbg(path + ": no such file. non fatal.");
  platform::filehandle f = openlocked(path);
  // A writer that died in the middle of a record left a torn tail: the
  // new record starts at the next record boundary all the same, and the
  // torn one reads as a record of its own.
  int64_t torn = platform::handle_size(f) % static_cast<int64_t>(nodemsgsize_rec);
  std::string pad(torn == 0 ? 0 : nodemsgsize_rec - static_cast<size_t>(torn), '\0');
  platform::append_whole(f, pad + encodenodemsg(fromnode, text));
  platform::unlock(f);
  f.close();
  if (!handlingnodes.empty() && std::find(answered.begin(), answered.end(), path) == answered.end())
    answered.push_back(path);
}

int64_t nodemsgsize(long long node) {
  platform::fileinfo fi = platform::stat_path(nodemsgpath(node));
  return fi.exists ? fi.size : 0;
}

std::vector<nodemsgrec> readnodemsgs(long long node, int64_t size) {
  std::vector<nodemsgrec> out;
  std::string path = nodemsgpath(node);
  nodestate &st = stateof(node);
  std::lock_guard<std::mutex> g(st.m);
  platform::filehandle f = platform::open_read_if_exists(path);
  if (!f.open() || size < static_cast<int64_t>(nodemsgsize_rec)) return out;
  platform::lock_exclusive(f);
  deliver(f, 0, wholerecords(size), [&out](const nodemsgrec &r) { out.push_back(r); });
  platform::unlock(f);
  return out;
}

void clearnodemsgs(long long node) {
  std::string path = nodemsgpath(node);
  nodestate &st = stateof(node);
  std::lock_guard<std::mutex> g(st.m);
  platform::filehandle f = openlocked(path);
  platform::truncate_handle(f, 0);
  platform::unlock(f);
  f.close();
}

namespace {
// A journal's name tells how far its records were handed on: "@" and the
// offset after the name create_temp_beside gave, so a receiver that ends
// before the journal's end (killed, or giving up a file a late writer
// still holds) leaves for the next one only what it had not handed on.
std::string journalbase(const std::string &journal) {
  size_t at = journal.rfind('@');
  if (at == std::string::npos || at + 1 == journal.size() || journal.size() - at > 16 ||
      journal.find_first_not_of("0123456789", at + 1) != std::string::npos)
    return journal;
  return journal.substr(0, at);
}

int64_t journaldone(const std::string &journal) {
  std::string base = journalbase(journal);
  if (base.size() == journal.size()) return 0;
  return wholerecords(std::stoll(journal.substr(base.size() + 1)));
}

// The journal renamed to tell what of it is handed on; where the rename
// fails it keeps its name (its records may come twice, never not at all).
void notedone(nodemsgtaken &t) {
  if (t.final || t.journal.empty() || journaldone(t.journal) == t.done) return;
  std::string named = journalbase(t.journal) + "@" + inttostr(t.done);
  if (platform::rename_error(t.journal, named) == 0) t.journal = named;
}
} // namespace

void startnodemsgreceiver(nodemsgreceiver &r, long long node) {
  r.node = node;
  r.taken.clear();
  // What waits in the file is handed on by the first poll, like anything
  // else. A receiver that ended without handing on what it had taken left
  // its journals: they come first, as files a late writer might still be in.
  std::vector<std::string> left;
  for (auto &e : platform::list_dir(settings.tmpdir))
    if (e.isreg && !e.islink && e.name.starts_with(journalprefix(node))) left.push_back(tmpfile(e.name));
  std::sort(left.begin(), left.end());
  for (auto &path : left) {
    platform::filehandle f = platform::open_read_if_exists(path);
    if (!f.open()) continue;
    int64_t done = std::min(journaldone(path), wholerecords(platform::handle_size(f)));
    r.taken.push_back({std::move(f), done, platform::millis(), false, path});
  }
}

size_t pollnodemsgs(nodemsgreceiver &r, const std::function<void(const nodemsgrec &)> &handle) {
  nodestate &st = stateof(r.node);
  std::vector<int64_t> ends;
  int64_t bytes = 0;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> g(st.m);
    // At the limit the records wait in the file until older batches go.
    if (r.takenew && r.taken.size() < nodemsgmaxtaken && nodemsgsize(r.node) != 0) {
      std::string path = nodemsgpath(r.node);
      nodemsgtaken t;
      platform::leasestate ls = r.inplace ? takeinplace(path, r.node, t) : platform::leasestate::unknown;
      if (ls == platform::leasestate::held) {
        r.taken.push_back(std::move(t));
        r.busysince = 0;
        fresh = true;
      } else if (ls == platform::leasestate::busy && r.busysince == 0) {
        r.busysince = platform::millis() | 1;
      } else if (ls == platform::leasestate::unknown || platform::millis() - r.busysince >= busywait_ms) {
        std::string journal;
        platform::filehandle f = takefile(path, r.node, journal);
        if (f.open()) {
          r.taken.push_back({std::move(f), 0, platform::millis(), false, journal});
          fresh = true;
        }
        r.busysince = 0;
      }
    }
    if (r.taken.empty()) return 0;
    // Asked before the size is read: once nobody can write any more, what
    // is there now is all the file will ever hold.
    for (auto &t : r.taken)
      if (!t.final) t.final = nowriterleft(r, t);
    for (auto &t : r.taken) {
      ends.push_back(t.done + wholerecords(platform::handle_size(t.f) - t.done));
      bytes += ends.back() - t.done;
    }
  }
  size_t count = static_cast<size_t>(bytes) / nodemsgsize_rec;
  if (fresh || count > 0) {
    dbg("** dbg: message received..");
    dbg("** dbg: " + inttostr(static_cast<long long>(count)) + " messages in buffer.");
  }
  if (bytes > 0) {
    handlingnodes.push_back(r.node);
    auto each = [&handle](const nodemsgrec &rec) {
      dbg("** dbg: Message from node#" + inttostr(rec.fromnode) + " filter:" + inttostr(rec.filter));
      handle(rec);
    };
    for (size_t i = 0; i < r.taken.size(); ++i) {
      deliver(r.taken[i].f, r.taken[i].done, ends[i], each);
      r.taken[i].done = ends[i];
    }
    handlingnodes.pop_back();
    keepanswers();
    for (auto &t : r.taken) notedone(t);
  }
  // A final file's bytes after the last whole record are a torn tail that
  // nobody completes any more; they go with it.
  std::erase_if(r.taken, [&r](const nodemsgtaken &t) {
    if (t.final && !t.journal.empty()) {
      if (r.keepjournals) r.kept.push_back(t.journal);
      else platform::remove_file(t.journal);
    }
    return t.final;
  });
  return count;
}

void releasenodemsgs(std::vector<std::string> &kept) {
  for (const std::string &j : kept) platform::remove_file(j);
  kept.clear();
}

size_t finishnodemsgs(nodemsgreceiver &r, const std::function<void(const nodemsgrec &)> &handle) {
  r.takenew = false;
  size_t count = 0;
  uint32_t since = platform::millis();
  while (!r.taken.empty() && platform::millis() - since < r.grace_ms + endmargin_ms) {
    count += pollnodemsgs(r, handle);
    if (!r.taken.empty()) platform::sleep_ms(endpoll_ms);
  }
  r.taken.clear();
  return count;
}
