#include "records/fileindex.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "bbbs/filearea.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "records/descfile.h"
#include "records/sqlitelib.h"

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {
// A writer waits this long for another run's write to end; the walk's
// writes take a fraction of a second each, so only a stuck run is waited
// for so long.
constexpr int busy_ms = 120000;
// The walk writes what it found in short turns, so uploads filing
// themselves meanwhile never wait long.
constexpr size_t flushrows = 512;
constexpr uint32_t flush_ms = 250;

struct dbclose {
  void operator()(sqlite3 *d) const { sqlitelib::lib().close_v2(d); }
};
struct stmtfree {
  void operator()(sqlite3_stmt *s) const { sqlitelib::lib().finalize(s); }
};
using stmtptr = std::unique_ptr<sqlite3_stmt, stmtfree>;

// An open index and the first thing that went wrong with it.
struct indexdb {
  std::unique_ptr<sqlite3, dbclose> db;
  uint64_t dev = 0, ino = 0; // the file that was opened
  int err = SQLITE_OK;
  std::string why;
  bool ok() const { return err == SQLITE_OK; }
  bool damaged() const { return err == SQLITE_CORRUPT || err == SQLITE_NOTADB; }
};

void failed(indexdb &x, int rc) {
  if (!x.ok()) return;
  x.err = rc & 0xff;
  x.why = x.db ? sqlitelib::lib().errmsg(x.db.get()) : sqlitelib::lib().errstr(rc);
}

bool exec(indexdb &x, const char *sql) {
  if (!x.ok()) return false;
  int rc = sqlitelib::lib().exec(x.db.get(), sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) failed(x, rc);
  return x.ok();
}

stmtptr prepare(indexdb &x, const char *sql) {
  sqlite3_stmt *s = nullptr;
  if (x.ok()) {
    int rc = sqlitelib::lib().prepare_v2(x.db.get(), sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) failed(x, rc);
  }
  return stmtptr(s);
}

// The statement run on (or one row further); false at its end or when it
// failed.
bool nextrow(indexdb &x, const stmtptr &s) {
  if (!x.ok() || !s) return false;
  int rc = sqlitelib::lib().step(s.get());
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) failed(x, rc);
  return false;
}

void runonce(indexdb &x, const stmtptr &s) {
  nextrow(x, s);
  if (s) sqlitelib::lib().reset(s.get());
}

void bindtext(const stmtptr &s, int i, const std::string &v) {
  if (s) sqlitelib::lib().bind_text(s.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void bindblob(const stmtptr &s, int i, const std::string &v) {
  if (s) sqlitelib::lib().bind_blob(s.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void bindint(const stmtptr &s, int i, int64_t v) {
  if (s) sqlitelib::lib().bind_int64(s.get(), i, v);
}
std::string coltext(const stmtptr &s, int i) {
  const char *p = reinterpret_cast<const char *>(sqlitelib::lib().column_blob(s.get(), i));
  return p ? std::string(p, static_cast<size_t>(sqlitelib::lib().column_bytes(s.get(), i))) : std::string();
}
int64_t colint(const stmtptr &s, int i) { return sqlitelib::lib().column_int64(s.get(), i); }

const char *const schema =
    "CREATE TABLE IF NOT EXISTS dirs(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, area TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS files(dir INTEGER NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL,"
    " mtime INTEGER NOT NULL, hash BLOB NOT NULL, rxsize INTEGER, rxhash BLOB, PRIMARY KEY(dir, name))"
    " WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS files_hash ON files(hash);"
    "CREATE INDEX IF NOT EXISTS files_rxhash ON files(rxhash) WHERE rxhash IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS files_name ON files(name COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);";

// A write of one turn: begun at once as a writer (waiting out the busy
// timeout for another), committed by commit(), rolled back otherwise.
class writeturn {
public:
  explicit writeturn(indexdb &x) : x_(x) { open_ = exec(x_, "BEGIN IMMEDIATE"); }
  ~writeturn() {
    if (open_) sqlitelib::lib().exec(x_.db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  writeturn(const writeturn &) = delete;
  writeturn &operator=(const writeturn &) = delete;
  bool commit() {
    if (!open_) return false;
    open_ = false;
    if (x_.ok()) return exec(x_, "COMMIT");
    sqlitelib::lib().exec(x_.db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }

private:
  indexdb &x_;
  bool open_ = false;
};

// Walks and first set-ups take turns through a lock file beside the index,
// held only by walks; lookups never take it.
struct walklock {
  platform::filehandle f;
  bool held = false;
};
walklock takewalklock() {
  walklock l;
  l.f = platform::try_open_append(dupedbpath() + ".lock");
  l.held = l.f.open() && platform::wait_lock(l.f);
  return l;
}

// Nor does the end of an upload's run: the last connection to close
// copies the log into the database, flushing both and removing the log,
// at the end of nearly every upload. An upload's connection leaves the log
// as it is; a commit that takes it past a thousand pages copies it, and so
// does the end of a walk. A power cut loses at most the last commits,
// which the next walk files again.
void keeplog(indexdb &x) {
  if (x.ok()) sqlitelib::lib().db_config(x.db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

std::string schemaline(indexdb &x) {
  return "dupedb: " + dupedbpath() + ": " + (x.why.empty() ? std::string("cannot be opened") : x.why) + ".";
}

// How a writer waits for the turn another holds: SQLite's own wait sleeps
// 1, 2, 5, 10 ms and longer between looks, so with 50 nodes filing their
// uploads at once most of them slept long after the turn was free. A look
// every 50 microseconds for the first 20 ms (a turn of an upload lasts
// well under a millisecond), then every millisecond, up to busy_ms.
int waitturn(void *, int count) {
  thread_local std::chrono::steady_clock::time_point began;
  auto now = std::chrono::steady_clock::now();
  if (count == 0) began = now;
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - began).count();
  if (waited >= busy_ms) return 0;
  platform::sleep_us(waited < 20 ? 50 : 1000);
  return 1;
}

// Opens the file as it is, without setting anything up.
void openfile(indexdb &x) {
  x = indexdb{};
  std::string path = dupedbpath();
  if (!sqlitelib::load()) {
    x.err = SQLITE_CANTOPEN;
    x.why = "the SQLite library (libsqlite3.so.0) cannot be loaded";
    return;
  }
  // Through a link the index would be another program's database, which
  // would get Kelvra's tables and WAL mode.
  if (platform::lstat_path(path).islink) {
    x.err = SQLITE_CANTOPEN;
    x.why = "is a symbolic link, and the index is never opened through one";
    return;
  }
  // Made here when missing, so it is the board's as every file Kelvra
  // makes (an empty file is an empty database); SQLite gives its -wal and
  // -shm the owner and mode of this one.
  platform::try_open_append(path);
  sqlite3 *d = nullptr;
  int rc = sqlitelib::lib().open_v2(path.c_str(), &d,
                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                    nullptr);
  x.db.reset(d);
  if (rc != SQLITE_OK) {
    failed(x, rc);
    return;
  }
  sqlitelib::lib().busy_handler(d, waitturn, nullptr);
  // The index can always be walked again: a commit need not wait for the
  // disk (WAL keeps it whole all the same).
  sqlitelib::lib().exec(d, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  platform::fileinfo st = platform::stat_path(path);
  x.dev = st.dev;
  x.ino = st.ino;
}

// Whether the schema is there; reading it is where a file that is no
// database, or whose first pages are damaged, shows.
bool hasschema(indexdb &x) {
  stmtptr s = prepare(x, "SELECT count(*) FROM sqlite_master WHERE name IN ('dirs','files','meta')");
  return nextrow(x, s) && colint(s, 0) == 3;
}

void setup(indexdb &x) {
  stmtptr mode = prepare(x, "PRAGMA journal_mode=WAL");
  if (nextrow(x, mode) && lowercase(coltext(mode, 0)) != "wal" && x.ok()) {
    x.err = SQLITE_CANTOPEN;
    x.why = "cannot be switched to WAL mode";
  }
  mode.reset();
  writeturn t(x);
  exec(x, schema);
  t.commit();
}

// A name beside path that is free: path.damaged, then with a number.
std::string asidename(const std::string &path) {
  std::string aside = path + ".damaged";
  for (int n = 1; platform::lstat_path(aside).exists; ++n) aside = path + ".damaged" + inttostr(n);
  return aside;
}

// The damaged file (still the one x opened) and its log moved aside, under
// the walk lock so no other run moves or builds at the same moment.
void moveaside(indexdb &x) {
  std::string path = dupedbpath(), why = x.why;
  uint64_t dev = x.dev, ino = x.ino;
  x = indexdb{};
  platform::fileinfo now = platform::stat_path(path);
  if (!now.exists || now.dev != dev || now.ino != ino) return; // another run did it
  std::string aside = asidename(path);
  if (platform::rename_error(path, aside) != 0) {
    problemline("dupedb: " + path + ": damaged (" + why + ") and cannot be moved aside.");
    return;
  }
  if (platform::lstat_path(path + "-wal").exists) platform::rename_error(path + "-wal", aside + "-wal");
  platform::remove_file(path + "-shm");
  problemline("dupedb: " + path + ": damaged (" + why + "); moved aside to " + aside +
              ", the index is built anew.");
}

// Opens the index, set up and in WAL mode; a damaged one is moved aside
// and a new one made in its place. Set-up and moving aside happen under
// the walk lock.
bool openindex(indexdb &x) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    openfile(x);
    if (x.ok() && hasschema(x)) return true;
    if (!x.ok() && !x.damaged()) return false;
    walklock lock = takewalklock();
    if (x.damaged()) {
      moveaside(x);
      continue;
    }
    // Set up by the first run to take the lock; the others find it done.
    openfile(x);
    if (x.ok() && !hasschema(x)) setup(x);
    if (x.ok()) return true;
    if (!x.damaged()) return false;
    moveaside(x);
  }
  return false;
}

bool iscomplete(indexdb &x) {
  stmtptr s = prepare(x, "SELECT value FROM meta WHERE key='complete'");
  return nextrow(x, s) && coltext(s, 0) == "1";
}

struct area {
  std::string name;
  std::string dir; // its real path
};

std::string lastpart(const std::string &dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == platform::pathsep) d.pop_back();
  return namepart(d);
}

// The areas of filedirg.000 in their order, then the upload directory as
// configured; each directory once, by its real path. A directory that does
// not exist names no files.
std::vector<area> indexareas() {
  std::vector<area> listed;
  for (const filearea &a : boardareas()) listed.push_back({a.name, a.dir});
  const std::string &updir = settings.s_updir;
  if (!updir.empty()) listed.push_back({lastpart(updir), updir});
  std::vector<area> areas;
  std::unordered_set<std::string> seen;
  for (area &a : listed) {
    std::string real = platform::real_path(a.dir);
    if (real.empty() || !platform::stat_path(real).isdir || !seen.insert(real).second) continue;
    areas.push_back({a.name, real});
  }
  return areas;
}

std::string areaname(const std::vector<area> &areas, const std::string &realdir) {
  for (const area &a : areas)
    if (a.dir == realdir) return a.name;
  return lastpart(realdir);
}

const char *const putdirsql = "INSERT INTO dirs(path, area) VALUES(?1, ?2) ON CONFLICT(path) DO UPDATE"
                              " SET area=excluded.area WHERE area<>excluded.area";
const char *const getdirsql = "SELECT id FROM dirs WHERE path=?1";

// The number of the directory in the index, made when it has none; with
// the statements of putdirsql and getdirsql, prepared before the turn.
int64_t dirid(indexdb &x, const stmtptr &put, const stmtptr &get, const std::string &realdir,
              const std::string &name) {
  bindtext(put, 1, realdir);
  bindtext(put, 2, name);
  runonce(x, put);
  bindtext(get, 1, realdir);
  int64_t id = nextrow(x, get) ? colint(get, 0) : -1;
  if (get) sqlitelib::lib().reset(get.get());
  return id;
}

int64_t dirid(indexdb &x, const std::string &realdir, const std::string &name) {
  return dirid(x, prepare(x, putdirsql), prepare(x, getdirsql), realdir, name);
}

// Names in an area that are no files of the board: its description file,
// hidden files, and the index itself should it lie there.
bool boardfile(const std::string &name, const std::string &dir, const std::string &dbdir,
               const std::string &dbname) {
  if (name[0] == '.' || isdescfile(name)) return false;
  return !(dir == dbdir && name.starts_with(dbname));
}

struct indexrow {
  int64_t size = 0, mtime = 0;
};

// What a walk has found and not yet written.
struct change {
  std::string name;
  bool drop = false;
  indexrow was; // the entry as it was read; size -1 for none
  filehash h;
};

class walker {
public:
  walker(indexdb &x, walkfigures &fig, const walkprogress &progress, const walkstop &stop)
      : x_(x), fig_(fig), progress_(progress), stop_(stop) {
    put_ = prepare(x, "INSERT INTO files(dir, name, size, mtime, hash) VALUES(?1, ?2, ?3, ?4, ?5)"
                      " ON CONFLICT(dir, name) DO UPDATE SET"
                      " rxsize=CASE WHEN size=excluded.size AND mtime=excluded.mtime THEN rxsize END,"
                      " rxhash=CASE WHEN size=excluded.size AND mtime=excluded.mtime THEN rxhash END,"
                      " size=excluded.size, mtime=excluded.mtime, hash=excluded.hash"
                      // Only the entry read: an upload filed meanwhile is newer.
                      " WHERE files.size=?6 AND files.mtime=?7");
    // Only the entry read: an upload may have filed a new file of the name.
    drop_ = prepare(x, "DELETE FROM files WHERE dir=?1 AND name=?2 AND size=?3 AND mtime=?4");
    rows_ = prepare(x, "SELECT name, size, mtime FROM files WHERE dir=?1");
    std::string db = platform::absolute_path(dupedbpath());
    dbdir_ = platform::real_path(dirpart(db).empty() ? std::string(".") : dirpart(db));
    dbname_ = namepart(db);
  }

  // False when the walk is to end: stopped, or the index failed.
  bool walkarea(const area &a, int64_t id);
  bool flush();
  bool stopped() const { return stop_ && stop_(); }

private:
  indexdb &x_;
  walkfigures &fig_;
  const walkprogress &progress_;
  const walkstop &stop_;
  stmtptr put_, drop_, rows_;
  std::string dbdir_, dbname_;
  int64_t dir_ = 0;
  std::vector<change> pending_;
  uint32_t flushed_ = platform::millis();

  void note() {
    if (progress_) progress_(fig_);
  }
  bool queue(change c) {
    pending_.push_back(std::move(c));
    if (pending_.size() >= flushrows || platform::millis() - flushed_ >= flush_ms) return flush();
    return x_.ok();
  }
};

bool walker::flush() {
  flushed_ = platform::millis();
  if (pending_.empty()) return x_.ok();
  writeturn t(x_);
  for (const change &c : pending_) {
    const stmtptr &s = c.drop ? drop_ : put_;
    bindint(s, 1, dir_);
    bindtext(s, 2, c.name);
    bindint(s, 3, c.drop ? c.was.size : c.h.size);
    bindint(s, 4, c.drop ? c.was.mtime : c.h.mtime_ns);
    if (!c.drop) {
      bindblob(s, 5, c.h.digest);
      bindint(s, 6, c.was.size);
      bindint(s, 7, c.was.mtime);
    }
    runonce(x_, s);
  }
  pending_.clear();
  return t.commit();
}

bool walker::walkarea(const area &a, int64_t id) {
  dir_ = id;
  std::vector<platform::filestat> files;
  platform::listing l = platform::list_file_stats(a.dir, files);
  if (l != platform::listing::listed) {
    // Its entries stay: lookups look at each file before it counts.
    problemline("dupeindex: " + a.dir + ": cannot be read; its entries are kept.");
    ++fig_.unreadable;
    return true;
  }
  std::unordered_map<std::string, indexrow> known;
  bindint(rows_, 1, id);
  while (nextrow(x_, rows_)) known.emplace(coltext(rows_, 0), indexrow{colint(rows_, 1), colint(rows_, 2)});
  sqlitelib::lib().reset(rows_.get());
  if (!x_.ok()) return false;
  for (const platform::filestat &f : files) {
    if (!boardfile(f.name, a.dir, dbdir_, dbname_)) continue;
    if (stopped()) return flush() && false;
    ++fig_.files;
    auto k = known.find(f.name);
    bool same = k != known.end() && k->second.size == f.size && k->second.mtime == f.mtime_ns;
    indexrow was{-1, 0};
    if (k != known.end()) {
      was = k->second;
      known.erase(k);
    }
    if (same) {
      note();
      continue;
    }
    filehash h = hashfile(joinpath(a.dir, f.name));
    if (!h.ok) {
      // Gone, unreadable or changing: the next walk tries again.
      ++fig_.unreadable;
      continue;
    }
    ++fig_.hashed;
    fig_.bytes += h.size;
    note();
    if (!queue({f.name, false, was, h})) return false;
  }
  for (auto &[name, row] : known) {
    ++fig_.dropped;
    if (!queue({name, true, row, {}})) return false;
  }
  return flush();
}

// The entries of directories that are no area any more go.
void dropotherdirs(indexdb &x, const std::unordered_set<int64_t> &walked, walkfigures &fig) {
  std::vector<int64_t> gone;
  stmtptr all = prepare(x, "SELECT id FROM dirs");
  while (nextrow(x, all))
    if (!walked.count(colint(all, 0))) gone.push_back(colint(all, 0));
  all.reset();
  if (gone.empty()) return;
  writeturn t(x);
  stmtptr count = prepare(x, "SELECT count(*) FROM files WHERE dir=?1");
  stmtptr files = prepare(x, "DELETE FROM files WHERE dir=?1");
  stmtptr dirs = prepare(x, "DELETE FROM dirs WHERE id=?1");
  for (int64_t id : gone) {
    bindint(count, 1, id);
    if (nextrow(x, count)) fig.dropped += colint(count, 0);
    sqlitelib::lib().reset(count.get());
    bindint(files, 1, id);
    runonce(x, files);
    bindint(dirs, 1, id);
    runonce(x, dirs);
  }
  t.commit();
}

// One whole walk over the areas, under the walk lock.
bool walkall(indexdb &x, walkfigures &fig, const walkprogress &progress, const walkstop &stop) {
  std::vector<area> areas = indexareas();
  std::unordered_set<int64_t> walked;
  walker w(x, fig, progress, stop);
  for (const area &a : areas) {
    int64_t id = -1;
    {
      writeturn t(x);
      id = dirid(x, a.dir, a.name);
      t.commit();
    }
    if (!x.ok()) return false;
    walked.insert(id);
    if (!w.walkarea(a, id)) return x.ok() && w.stopped();
  }
  dropotherdirs(x, walked, fig);
  exec(x, "INSERT OR REPLACE INTO meta(key, value) VALUES('complete', '1')");
  return x.ok();
}

// Opens the index and walks it under the walk lock; a damage found on the
// way moves it aside and the walk starts again on a new one. With
// onlyincomplete, a walk that another run finished meanwhile is not
// repeated.
bool walkindex(indexdb &x, walkfigures &fig, const walkprogress &progress, const walkstop &stop,
               bool onlyincomplete) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!openindex(x)) break;
    walklock lock = takewalklock();
    if (!lock.held) {
      problemline("dupedb: " + dupedbpath() + ".lock: cannot be locked.");
      return false;
    }
    if (onlyincomplete && iscomplete(x)) return true;
    if (!x.ok()) { // damaged past its first pages
      if (!x.damaged()) break;
      moveaside(x);
      continue;
    }
    // A deep look first: damage in the pages a walk never reads (the
    // indexes lookups use) shows here.
    if (!onlyincomplete) {
      stmtptr check = prepare(x, "PRAGMA quick_check");
      if (nextrow(x, check) && coltext(check, 0) != "ok" && x.ok()) {
        x.err = SQLITE_CORRUPT;
        x.why = coltext(check, 0);
      }
    }
    if (x.ok()) {
      walkfigures f;
      if (walkall(x, f, progress, stop)) {
        fig = f;
        return true;
      }
    }
    if (!x.damaged()) break;
    moveaside(x);
  }
  problemline(schemaline(x));
  return false;
}

std::string realdirof(const std::string &path) {
  return platform::real_path(dirpart(path).empty() ? std::string(".") : dirpart(path));
}

// A file a walk found beside the upload that arrived after it: an upload
// still waiting for its own check, which will find this one. Were it to
// count, two copies sent at once would each be the other's duplicate and
// the board would keep neither. The inode's change time tells the order,
// as no uploader can set it; the name breaks a tie.
bool laterupload(const platform::fileinfo &st, const std::string &dir, const std::string &name,
                 const std::string &uploaddir, const dupequery &q) {
  if (!q.received.ok || dir != uploaddir) return false;
  if (st.ctime_ns != q.received.ctime_ns) return st.ctime_ns > q.received.ctime_ns;
  return name > namepart(q.path);
}

// What a lookup and the filing of its upload need, made before the write
// turn: the statements, the upload's directory and area, and the upload as
// it is now. 50 nodes filing at once take the turn one after another, so
// the turn holds only the looks and the writes.
struct uploadlookup {
  stmtptr content, name, drop, putdir, getdir, put;
  std::string uploaddir, area, selfname;
  platform::fileinfo self;
};

// An entry with the bytes as received was filed by a check that passed
// it; one without, by a walk.
const char *const candidates = "SELECT d.path, d.area, f.name, f.size, f.mtime, f.dir, f.rxsize IS NOT NULL FROM files f"
                               " JOIN dirs d ON d.id=f.dir WHERE ";

uploadlookup preparelookup(indexdb &x, const dupequery &q) {
  uploadlookup l;
  if (q.bycontent && q.received.ok) {
    std::string sql = std::string(candidates) + "f.hash=?1 AND f.size=?2 UNION ALL " + candidates +
                      "f.rxhash=?1 AND f.rxsize=?2 ORDER BY 1, 3";
    l.content = prepare(x, sql.c_str());
    bindblob(l.content, 1, q.received.digest);
    bindint(l.content, 2, q.received.size);
  }
  if (q.byname) {
    std::string sql = std::string(candidates) + "f.name=?1 COLLATE NOCASE ORDER BY 1, 3";
    l.name = prepare(x, sql.c_str());
    bindtext(l.name, 1, q.name);
  }
  l.drop = prepare(x, "DELETE FROM files WHERE dir=?1 AND name=?2");
  l.putdir = prepare(x, putdirsql);
  l.getdir = prepare(x, getdirsql);
  l.put = prepare(x, "INSERT OR REPLACE INTO files(dir, name, size, mtime, hash, rxsize, rxhash)"
                     " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  l.uploaddir = realdirof(q.path);
  if (!l.uploaddir.empty()) l.area = areaname(indexareas(), l.uploaddir);
  l.selfname = namepart(q.path);
  l.self = platform::stat_path(q.path);
  return l;
}

// The upload's candidates that are still what the index says: the file
// is there, is not the upload itself (as the add step left it: an upload
// checked again, after a walk filed it where it waited) nor a later
// upload, and (for content) has the size and time it was hashed at.
// Entries of files that went are dropped.
bool firstmatch(indexdb &x, uploadlookup &l, const stmtptr &s, const dupequery &q, bool bycontent, dupefile &dupe) {
  std::vector<std::pair<std::string, int64_t>> gone;
  bool found = false;
  // The upload as it is now and by its path: a walk, another node or an
  // earlier check of it may have filed it, and it is never its own
  // duplicate. Its inode as received is no mark of it once the add step
  // put a new file in its place: that number is free, and the next file
  // made (another node's changed copy of the same upload, filed as
  // passed) may get it, and would then be passed over as this upload.
  auto isself = [&](const platform::fileinfo &st, const std::string &dir, const std::string &name) {
    return (l.self.exists && st.dev == l.self.dev && st.ino == l.self.ino) ||
           (dir == l.uploaddir && name == l.selfname);
  };
  while (!found && nextrow(x, s)) {
    std::string dir = coltext(s, 0), name = coltext(s, 2);
    platform::fileinfo st = platform::stat_path(joinpath(dir, name));
    if (!st.exists || !st.isreg) {
      gone.push_back({name, colint(s, 5)});
      continue;
    }
    if (isself(st, dir, name)) continue;
    if (q.stored.ok && st.dev == q.stored.dev && st.ino == q.stored.ino) continue;
    bool checked = colint(s, 6) != 0;
    if (!checked && laterupload(st, dir, name, l.uploaddir, q)) continue;
    if (bycontent && (st.size != colint(s, 3) || st.mtime_ns != colint(s, 4))) continue;
    dupe = {coltext(s, 1), name, joinpath(dir, name), bycontent};
    found = true;
  }
  sqlitelib::lib().reset(s.get());
  for (auto &[name, dir] : gone) {
    bindint(l.drop, 1, dir);
    bindtext(l.drop, 2, name);
    runonce(x, l.drop);
  }
  return found;
}

// The upload filed as the board now has it, with the bytes it was
// received as (which mark it as checked).
void fileupload(indexdb &x, uploadlookup &l, const dupequery &q) {
  if (l.uploaddir.empty() || !q.stored.ok) return;
  int64_t id = dirid(x, l.putdir, l.getdir, l.uploaddir, l.area);
  const stmtptr &put = l.put;
  bindint(put, 1, id);
  bindtext(put, 2, l.selfname);
  bindint(put, 3, q.stored.size);
  bindint(put, 4, q.stored.mtime_ns);
  bindblob(put, 5, q.stored.digest);
  bindint(put, 6, q.received.ok ? q.received.size : q.stored.size);
  bindblob(put, 7, q.received.ok ? q.received.digest : q.stored.digest);
  runonce(x, put);
}

bool findeither(indexdb &x, uploadlookup &l, const dupequery &q, dupefile &dupe) {
  return (l.content && firstmatch(x, l, l.content, q, true, dupe)) ||
         (l.name && firstmatch(x, l, l.name, q, false, dupe));
}

// A duplicate is found without waiting for the write turn; the look that
// finds none is made again in the turn that files the upload, so a run
// with the same file that filed it meanwhile is seen.
bool lookonce(indexdb &x, const dupequery &q, bool &found, dupefile &dupe) {
  uploadlookup l = preparelookup(x, q);
  found = findeither(x, l, q, dupe);
  if (found || !x.ok()) return x.ok();
  writeturn t(x);
  found = findeither(x, l, q, dupe);
  if (!found) fileupload(x, l, q);
  return t.commit();
}
// The connection of this thread's last lookup, kept for the refile of
// the upload after its move: the index is opened once a run.
thread_local std::optional<indexdb> kept;

// The kept connection into x, while the index is still the file it opened
// (not moved aside and built anew by another run meanwhile).
bool takekept(indexdb &x) {
  if (!kept) return false;
  platform::fileinfo db = platform::stat_path(dupedbpath());
  bool same = kept->ok() && db.exists && db.dev == kept->dev && db.ino == kept->ino;
  if (same) x = std::move(*kept);
  kept.reset();
  return same;
}
} // namespace

std::string dupedbpath() { return settings.dupedb; }

bool updateindex(walkfigures &fig, const walkprogress &progress, const walkstop &stop) {
  indexdb x;
  return walkindex(x, fig, progress, stop, false);
}

bool lookupandfile(const dupequery &q, bool &found, dupefile &dupe) {
  found = false;
  std::string why = "cannot be used";
  for (int attempt = 0; attempt < 2; ++attempt) {
    indexdb x;
    bool opened = attempt == 0 && takekept(x);
    if (!opened) opened = openindex(x);
    if (!x.why.empty()) why = x.why;
    if (!opened) break;
    keeplog(x);
    bool complete = iscomplete(x);
    if (x.ok() && !complete) {
      platform::outln("dupedb: " + dupedbpath() + ": not complete; the board's files are indexed first.");
      walkfigures fig;
      if (!walkindex(x, fig, {}, {}, true)) return false;
    }
    if (x.ok() && lookonce(x, q, found, dupe)) {
      kept = std::move(x);
      return true;
    }
    if (!x.why.empty()) why = x.why;
    if (!x.damaged()) break;
    walklock lock = takewalklock();
    moveaside(x);
  }
  problemline("dupedb: " + dupedbpath() + ": " + why + "; the upload is judged without the duplicate check.");
  return false;
}

void refile(const std::string &from, const std::string &to) {
  std::string fromdir = realdirof(from), todir = realdirof(to);
  if (fromdir.empty() || todir.empty() || (fromdir == todir && namepart(from) == namepart(to))) return;
  // A move across file systems is a copy, with a time of its own.
  platform::fileinfo st = platform::stat_path(to);
  indexdb x;
  if (!takekept(x)) openfile(x);
  if (!x.ok()) return;
  keeplog(x);
  // Everything but the writes before the turn, as for the lookup.
  std::string area = areaname(indexareas(), todir);
  stmtptr putdir = prepare(x, putdirsql), getdir = prepare(x, getdirsql);
  stmtptr move = prepare(x, "INSERT OR REPLACE INTO files(dir, name, size, mtime, hash, rxsize, rxhash)"
                            " SELECT ?1, ?2, size, ?5, hash, rxsize, rxhash FROM files"
                            " WHERE dir=(SELECT id FROM dirs WHERE path=?3) AND name=?4 AND size=?6");
  stmtptr drop = prepare(x, "DELETE FROM files WHERE dir=(SELECT id FROM dirs WHERE path=?1) AND name=?2");
  writeturn t(x);
  int64_t id = dirid(x, putdir, getdir, todir, area);
  bindint(move, 1, id);
  bindtext(move, 2, namepart(to));
  bindtext(move, 3, fromdir);
  bindtext(move, 4, namepart(from));
  bindint(move, 5, st.mtime_ns);
  bindint(move, 6, st.size);
  runonce(x, move);
  bindtext(drop, 1, fromdir);
  bindtext(drop, 2, namepart(from));
  runonce(x, drop);
  // A failed move leaves the old entry, which no file answers any more.
  t.commit();
}

namespace {
// The schema's version in meta: 2 added when a file was first seen and the
// signatures it was last found clean with.
const char *const rescanversion = "2";

// What every writer's rows get without knowing of the columns: a new entry
// is first seen now, and a file that changed under its entry came onto the
// board anew, clean with no signatures yet.
const char *const rescantriggers =
    "CREATE TRIGGER IF NOT EXISTS files_firstseen AFTER INSERT ON files WHEN NEW.firstseen IS NULL BEGIN"
    " UPDATE files SET firstseen=CAST(strftime('%s','now') AS INTEGER) WHERE dir=NEW.dir AND name=NEW.name; END;"
    "CREATE TRIGGER IF NOT EXISTS files_changed AFTER UPDATE OF size, mtime, hash ON files"
    " WHEN OLD.size IS NOT NEW.size OR OLD.mtime IS NOT NEW.mtime OR OLD.hash IS NOT NEW.hash BEGIN"
    " UPDATE files SET cleansig=NULL, firstseen=CAST(strftime('%s','now') AS INTEGER)"
    " WHERE dir=NEW.dir AND name=NEW.name; END;"
    "CREATE INDEX IF NOT EXISTS files_firstseen ON files(firstseen);";

// The columns added to an index of an older schema, in one turn; its files
// are first seen now, as the index has no earlier record of them.
bool upgradeforrescan(indexdb &x) {
  {
    stmtptr v = prepare(x, "SELECT value FROM meta WHERE key='version'");
    if (nextrow(x, v) && coltext(v, 0) == rescanversion) return true;
  }
  if (!x.ok()) return false;
  writeturn t(x);
  std::unordered_set<std::string> cols;
  {
    stmtptr info = prepare(x, "PRAGMA table_info(files)");
    while (nextrow(x, info)) cols.insert(coltext(info, 1));
  }
  if (!cols.count("firstseen")) exec(x, "ALTER TABLE files ADD COLUMN firstseen INTEGER");
  if (!cols.count("cleansig")) exec(x, "ALTER TABLE files ADD COLUMN cleansig TEXT");
  exec(x, rescantriggers);
  exec(x, "UPDATE files SET firstseen=CAST(strftime('%s','now') AS INTEGER) WHERE firstseen IS NULL");
  stmtptr put = prepare(x, "INSERT OR REPLACE INTO meta(key, value) VALUES('version', ?1)");
  bindtext(put, 1, rescanversion);
  runonce(x, put);
  return t.commit();
}

bool openforrescan(indexdb &x) {
  if (openindex(x) && upgradeforrescan(x)) return true;
  problemline(schemaline(x));
  return false;
}
} // namespace

bool rescanfiles(int64_t since, const std::string &sig, std::vector<indexedfile> &files) {
  files.clear();
  indexdb x;
  if (!openforrescan(x)) return false;
  stmtptr s = prepare(x, "SELECT d.area, d.path, f.name, f.size, f.mtime, f.firstseen, f.rxsize IS NOT NULL"
                         " FROM files f JOIN dirs d ON d.id=f.dir"
                         " WHERE f.firstseen>=?1 AND (f.cleansig IS NULL OR f.cleansig<>?2) ORDER BY d.path, f.name");
  bindint(s, 1, since);
  bindtext(s, 2, sig);
  while (nextrow(x, s))
    files.push_back({coltext(s, 0), coltext(s, 1), coltext(s, 2), colint(s, 3), colint(s, 4), colint(s, 5),
                     colint(s, 6) != 0});
  if (x.ok()) return true;
  problemline(schemaline(x));
  return false;
}

bool markclean(const std::vector<indexedfile> &files, const std::string &sig) {
  if (files.empty()) return true;
  indexdb x;
  if (!openforrescan(x)) return false;
  writeturn t(x);
  stmtptr s = prepare(x, "UPDATE files SET cleansig=?1 WHERE dir=(SELECT id FROM dirs WHERE path=?2) AND name=?3"
                         " AND size=?4 AND mtime=?5");
  for (const indexedfile &f : files) {
    bindtext(s, 1, sig);
    bindtext(s, 2, f.dir);
    bindtext(s, 3, f.name);
    bindint(s, 4, f.size);
    bindint(s, 5, f.mtime_ns);
    runonce(x, s);
  }
  if (t.commit()) return true;
  problemline(schemaline(x));
  return false;
}

void dropfile(const indexedfile &f) {
  indexdb x;
  if (!openforrescan(x)) return;
  stmtptr s = prepare(x, "DELETE FROM files WHERE dir=(SELECT id FROM dirs WHERE path=?1) AND name=?2");
  bindtext(s, 1, f.dir);
  bindtext(s, 2, f.name);
  runonce(x, s);
}

std::string lastrescan() {
  indexdb x;
  openfile(x);
  if (!x.ok() || !hasschema(x)) return {};
  stmtptr s = prepare(x, "SELECT value FROM meta WHERE key='rescansig'");
  return nextrow(x, s) ? coltext(s, 0) : std::string();
}

bool setlastrescan(const std::string &sig) {
  indexdb x;
  if (!openforrescan(x)) return false;
  stmtptr s = prepare(x, "INSERT OR REPLACE INTO meta(key, value) VALUES('rescansig', ?1)");
  bindtext(s, 1, sig);
  runonce(x, s);
  if (x.ok()) return true;
  problemline(schemaline(x));
  return false;
}
