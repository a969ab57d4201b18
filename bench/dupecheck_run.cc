// Measures the duplicate check by hand (not part of the test run), each
// figure side by side with what a sysop would use instead, A B A B, the
// median of the pair ratios:
// - an upload's lookup in an index of 1,000,000 files (open, look up,
//   file it, close), which should take under 1 ms;
// - an upload's whole check (its hash and the lookup) against sha256sum of
//   the same 256 MiB file;
// - the daily walk over 100,000 unchanged files (kelvra dupeindex, the
//   whole program) against find -printf '%s %T@' over them;
// - the first build over 512 MiB in 512 files against sha256sum of them.
//   dupecheck_run [pairs [lookup]]    (lookup: the first figure only)
#include "base/runstate.h"
#include "benchutil.h"
#include "config/settings.h"
#include "records/fileindex.h"
#include "support/board.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using clk = std::chrono::steady_clock;
using testsupport::tempboard;

double since(clk::time_point t) { return std::chrono::duration<double>(clk::now() - t).count(); }

void writefile(const std::string &path, const std::string &data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
  ::close(fd);
}

std::string randombytes(std::mt19937_64 &rng, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = rng();
    s.replace(i, 8, reinterpret_cast<const char *>(&v), 8);
  }
  return s;
}

// A board whose index holds areas of the given names in filedirg.000.
std::string configure(const tempboard &b, const std::string &areas) {
  b.mkdir("bbs");
  b.mkdir("tmp");
  b.mkdir("up");
  b.write("bbs/filedirg.000", areas);
  std::string cfg = testsupport::basic_config();
  testsupport::replace_all(cfg, "[main]\n", "[main]\ndupecheck=content\n");
  return b.config(cfg);
}

void useboard(const tempboard &b, const std::string &cfg) {
  runstate.sconf = cfg;
  settings.bbsdir = b.path("bbs");
  settings.dupedb = b.path("bbs/kelvra-dupes.db");
  settings.dupecheck = dupemode::content;
}

void exec(sqlite3 *db, const char *sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// 1,000 real files in the area, indexed by the walk, and 999,000 entries
// of files of another directory put straight into the index.
void bigindex(const tempboard &b, std::mt19937_64 &rng, std::vector<std::string> &real) {
  b.mkdir("area");
  for (int i = 0; i < 1000; ++i) {
    std::string name = "file" + std::to_string(i) + ".zip";
    writefile(b.path("area/" + name), randombytes(rng, 4096));
    real.push_back(b.path("area/" + name));
  }
  walkfigures fig;
  updateindex(fig);
  sqlite3 *db = nullptr;
  sqlite3_open(settings.dupedb.c_str(), &db);
  exec(db, "INSERT INTO dirs(path, area) VALUES('/srv/elsewhere', 'ELSEWHERE')");
  exec(db, "BEGIN");
  sqlite3_stmt *put = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO files(dir, name, size, mtime, hash) VALUES((SELECT id FROM dirs WHERE"
                     " path='/srv/elsewhere'), ?1, ?2, 0, ?3)",
                     -1, &put, nullptr);
  for (int i = 0; i < 999000; ++i) {
    std::string name = "f" + std::to_string(i) + ".zip", hash = randombytes(rng, 32);
    sqlite3_bind_text(put, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(put, 2, static_cast<int64_t>(rng() % 100000000));
    sqlite3_bind_blob(put, 3, hash.data(), 32, SQLITE_TRANSIENT);
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
  exec(db, "COMMIT");
  sqlite3_close(db);
}

dupequery queryfor(const std::string &path) {
  dupequery q;
  q.bycontent = true;
  q.received = hashfile(path);
  q.stored = q.received;
  q.path = path;
  q.name = path.substr(path.rfind('/') + 1);
  return q;
}

double lookup(const dupequery &q, bool &found) {
  dupefile d;
  auto t = clk::now();
  lookupandfile(q, found, d);
  return since(t);
}

struct pairs {
  std::vector<double> a, b, r;
  void add(double x, double y) {
    a.push_back(x);
    b.push_back(y);
    r.push_back(x / y);
  }
  void print(const char *what, const char *other) const {
    std::printf("%s: %.1f ms, %s %.1f ms, median ratio %.2f\n", what, benchutil::median(a) * 1000, other,
                benchutil::median(b) * 1000, benchutil::median(r));
  }
};

double wall(const std::vector<std::string> &argv, const std::string &cwd) {
  return benchutil::wallrun(argv, cwd).seconds;
}
} // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::mt19937_64 rng(42);
  std::string kelvra = KELVRA_BIN;

  // The lookup in 1,000,000 entries.
  tempboard look;
  std::string lookcfg = configure(look, "AREA " + look.path("area") + " @rw\r\n");
  useboard(look, lookcfg);
  std::vector<std::string> real;
  std::printf("building an index of 1,000,000 files..\n");
  bigindex(look, rng, real);
  // Copies of area files in the upload directory, found; then new uploads,
  // looked up and filed. Every file is written before its series, so no
  // lookup waits for the bench's own writes.
  std::vector<dupequery> copies, fresh;
  for (int i = 0; i < 200; ++i) {
    std::string copy = look.path("up/copy" + std::to_string(i) + ".zip");
    writefile(copy, testsupport::readfile(real[static_cast<size_t>(i) * 5]));
    copies.push_back(queryfor(copy));
    std::string added = look.path("up/new" + std::to_string(i) + ".zip");
    writefile(added, randombytes(rng, 4096));
    fresh.push_back(queryfor(added));
  }
  ::sync();
  std::vector<double> hit, miss;
  bool found = false;
  for (const dupequery &q : copies) {
    hit.push_back(lookup(q, found));
    if (!found) std::printf("a copy was not found\n");
  }
  for (const dupequery &q : fresh) {
    miss.push_back(lookup(q, found));
    if (found) std::printf("a new file was found\n");
  }
  std::printf("lookup in 1,000,000 files: found %.3f ms, not found and filed %.3f ms (medians of 200)\n",
              benchutil::median(hit) * 1000, benchutil::median(miss) * 1000);
  if (argc > 2 && std::string(argv[2]) == "lookup") return 0;

  // An upload's whole check against sha256sum of it.
  std::string big = look.path("up/big.bin");
  writefile(big, randombytes(rng, 256u << 20));
  wall({"sha256sum", big}, look.root()); // into the page cache
  pairs check;
  for (int i = 0; i < rounds; ++i) {
    auto t = clk::now();
    dupequery q = queryfor(big);
    bool found = false;
    dupefile d;
    lookupandfile(q, found, d);
    double ours = since(t);
    check.add(ours, wall({"sha256sum", big}, look.root()));
  }
  check.print("the check of a 256 MiB upload (hash and lookup)", "sha256sum");

  // The walk over 100,000 unchanged files.
  tempboard walk;
  std::string areas;
  for (int a = 0; a < 100; ++a) {
    std::string dir = "areas/a" + std::to_string(a);
    walk.mkdir(dir);
    for (int f = 0; f < 1000; ++f) writefile(walk.path(dir + "/file" + std::to_string(f) + ".zip"), "x");
    areas += "A" + std::to_string(a) + " " + walk.path(dir) + " @rw\r\n";
  }
  std::string walkcfg = configure(walk, areas);
  std::vector<std::string> dupeindex = {kelvra, "0", "-", "dupeindex", "sconf=" + walkcfg};
  std::vector<std::string> find = {"find", walk.path("areas"), "-printf", "%s %T@\n"};
  wall(dupeindex, walk.root()); // the first build
  wall(find, walk.root());
  pairs walks;
  for (int i = 0; i < rounds; ++i) {
    double ours = wall(dupeindex, walk.root());
    walks.add(ours, wall(find, walk.root()));
  }
  walks.print("the walk of 100,000 unchanged files", "find -printf");

  // The first build over 512 MiB in 512 files.
  tempboard build;
  areas.clear();
  std::string files;
  for (int a = 0; a < 32; ++a) {
    std::string dir = "areas/a" + std::to_string(a);
    build.mkdir(dir);
    for (int f = 0; f < 16; ++f) {
      std::string path = build.path(dir + "/file" + std::to_string(f) + ".zip");
      writefile(path, randombytes(rng, 1u << 20));
      files += path + " ";
    }
    areas += "A" + std::to_string(a) + " " + build.path(dir) + " @rw\r\n";
  }
  std::string buildcfg = configure(build, areas);
  std::vector<std::string> first = {kelvra, "0", "-", "dupeindex", "sconf=" + buildcfg};
  std::vector<std::string> sums = {"sh", "-c", "sha256sum " + files};
  std::string db = build.path("bbs/kelvra-dupes.db");
  wall(sums, build.root());
  pairs builds;
  for (int i = 0; i < rounds; ++i) {
    for (const char *s : {"", "-wal", "-shm"}) ::unlink((db + s).c_str());
    double ours = wall(first, build.root());
    builds.add(ours, wall(sums, build.root()));
  }
  builds.print("the first build over 512 MiB in 512 files", "sha256sum");
  return 0;
}
