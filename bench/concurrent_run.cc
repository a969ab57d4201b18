// Many nodes at once, by hand (not part of the test run):
//   concurrent_run [batches]   a board set up with buildcfg from the example
//                              configuration for 50 nodes; 50 uploads (clean,
//                              EICAR and damaged ZIP, 7z, LZH and ARJ, a text
//                              file) started on the 50 nodes at the same
//                              moment, each with its description line; per
//                              batch (5 by default) the correct verdicts,
//                              crashes, lost files (missing, or a passed
//                              archive no longer whole with the board's
//                              file) and lost descriptions, and the wall
//                              time of the batch
//   concurrent_run compare [pairs [kelvra...]]
//                              50 small clean ZIPs checked on 50 nodes at
//                              once, beside 50 runs of bench/bare-zip.sh at
//                              once, A B A B (11 pairs by default): the
//                              median of the pair ratios of the batches'
//                              wall time; each "label=path" is another
//                              Kelvra binary measured in the same pairs;
//                              ONLY=kelvra or ONLY=bare in the
//                              environment runs just that side (for a
//                              profile of one side, perf record -a);
//                              DUPECHECK=1: with dupecheck=both on an
//                              index of 100,000 files, beside the script
//                              with sha256sum (bare-zipsum.sh); without
//                              it, rescandays=0 (no index at all;
//                              SHIPPED=1: the example's rescandays=30)
//   concurrent_run script [pairs [kelvra...]]
//                              the same 50 ZIPs, each through the board's
//                              upload script (examples/upload.sh: its
//                              flock around the description line, sin,
//                              srun, the wait with its sleep 1), beside
//                              the same script with the bare tools in
//                              Kelvra's place (bare-zip.sh, then the sout
//                              and srun a finished run leaves); WAIT=S
//                              sleeps S seconds in the wait instead, to
//                              show Kelvra's own part
#include "benchutil.h"
#include "support/board.h"
#include "support/pipelineboard.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
using testsupport::pipelineboard;

constexpr int nodes = 50;

struct kind {
  const char *format, *content; // content: clean, eicar, damaged or text
  const char *verdict;          // sout line 2
  const char *dir;              // where the file ends
};

const kind kinds[] = {
    {"zip", "clean", "Foo Bar", "upload"},  {"zip", "eicar", "virus", "virus"},
    {"zip", "damaged", "corrupt", "unknown"}, {"7z", "clean", "Foo Bar", "upload"},
    {"7z", "eicar", "virus", "virus"},      {"lzh", "clean", "Foo Bar", "upload"},
    {"lzh", "damaged", "corrupt", "unknown"}, {"arj", "eicar", "virus", "virus"},
    {"arj", "clean", "Foo Bar", "upload"},  {"txt", "text", "Foo Bar", "files/text"},
};

std::string nameof(int node, const kind &k) { return "up" + std::to_string(node) + "." + k.format; }

void makeupload(pipelineboard &p, int node, const kind &k) {
  std::string rel = "upload/" + nameof(node, k);
  if (std::string(k.format) == "txt") {
    p.b.write(rel, "Notes of node " + std::to_string(node) + "\r\n");
    return;
  }
  std::string text;
  for (int n = 1; n <= 300; ++n) text += "line " + std::to_string(n) + " of node " + std::to_string(node) + "\r\n";
  if (std::string(k.content) == "eicar") p.make_archive(rel, k.format, {{"eicar.com", testsupport::eicar}});
  else p.make_archive(rel, k.format, {{"readme.txt", text}});
  if (std::string(k.content) == "damaged") {
    std::string bytes = p.b.read(rel);
    p.b.write(rel, bytes.substr(0, bytes.size() / 2));
  }
}

struct counts {
  int right = 0, crashes = 0, lost = 0, lostdesc = 0;
};

counts batch(double &wall) {
  pipelineboard p;
  p.set("nodes", std::to_string(nodes));
  testsupport::run_kelvra({"1", "-", "buildcfg", "sconf=" + p.writeconfig()}, p.b.root());
  std::vector<std::pair<int, std::string>> uploads;
  std::string descs;
  for (int node = 1; node <= nodes; ++node) {
    const kind &k = kinds[(node - 1) % std::size(kinds)];
    makeupload(p, node, k);
    uploads.push_back({node, nameof(node, k)});
    descs += nameof(node, k) + " Upload of node " + std::to_string(node) + "\r\n";
  }
  p.b.write("upload/descript.ion", descs);
  auto start = std::chrono::steady_clock::now();
  p.uploads_at_once(uploads);
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  counts c;
  for (int node = 1; node <= nodes; ++node) {
    const kind &k = kinds[(node - 1) % std::size(kinds)];
    std::string name = nameof(node, k);
    auto sout = p.sout(node);
    auto srun = testsupport::lines_of(p.b.read("work/srun" + std::to_string(node)));
    if (sout[0] == "crash" || srun.empty() || srun[0] != "-") ++c.crashes;
    else if (sout[0] == "ok" && sout[1] == k.verdict) ++c.right;
    std::string where = std::string(k.dir) + "/" + name;
    // A passed archive must still be whole, with the board's file in it.
    bool whole = std::string(k.content) != "clean" ||
                 p.sh("7z t -bso0 -bsp0 '" + where + "' && 7z l '" + where + "'").find("BBS-INFO.TXT") != std::string::npos;
    if (!p.b.exists(where) || !whole) ++c.lost;
    std::string line = name + " Upload of node " + std::to_string(node);
    if (p.b.read(std::string(k.dir) + "/descript.ion").find(line) == std::string::npos) ++c.lostdesc;
  }
  return c;
}
void compare(int pairs, const std::vector<std::pair<std::string, std::string>> &bins) {
  pipelineboard p;
  p.set("nodes", std::to_string(nodes));
  p.set("dossleep", "500");
  bool dupes = getenv("DUPECHECK") != nullptr;
  if (!dupes) benchutil::withoutindex(p);
  testsupport::run_kelvra({"1", "-", "buildcfg", "sconf=" + p.writeconfig()}, p.b.root());
  std::string cfg = p.writeconfig(), descs;
  const kind &clean = kinds[0];
  for (int node = 1; node <= nodes; ++node) {
    makeupload(p, node, clean);
    std::string name = nameof(node, clean);
    p.b.mkdir("master");
    benchutil::copyfile(p.b.path("upload/" + name), p.b.path("master/" + name));
    p.b.write("work/sin" + std::to_string(node), "Foo Bar\r\n1\r\n");
    descs += name + " Upload of node " + std::to_string(node) + "\r\n";
  }
  p.b.write("upload/descript.ion", descs);
  // DUPECHECK=1: every upload also checked against an index of 100,000
  // files of the board (dupecheck=both), beside the script and sha256sum.
  if (dupes) {
    p.set("dupecheck", "both");
    cfg = p.writeconfig();
    testsupport::run_kelvra({"0", "-", "dupeindex", "sconf=" + cfg}, p.b.root());
    std::string sql =
        "INSERT INTO dirs(path, area) VALUES('/srv/elsewhere', 'ELSEWHERE'); "
        "INSERT INTO files(dir, name, size, mtime, hash) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
        "FROM n WHERE i < 99999) SELECT (SELECT id FROM dirs WHERE path = '/srv/elsewhere'), 'f' || i || '.zip', "
        "1000 + i, 0, randomblob(32) FROM n;";
    std::string out = p.sh("sqlite3 bbs/kelvra-dupes.db \"" + sql + "\" && sqlite3 bbs/kelvra-dupes.db "
                           "'SELECT count(*) FROM files'");
    std::printf("%-34s index of %s files (dupecheck=both)\n", "", out.substr(0, out.find('\n')).c_str());
  }
  auto prepare = [&] {
    for (int node = 1; node <= nodes; ++node) benchutil::emptydir(p.b.path("work/" + std::to_string(node)));
    sync();
    for (int node = 1; node <= nodes; ++node) {
      std::string name = nameof(node, clean);
      benchutil::copyfile(p.b.path("master/" + name), p.b.path("upload/" + name));
    }
  };
  auto runkelvra = [&](size_t k) {
    std::vector<std::vector<std::string>> runs;
    for (int node = 1; node <= nodes; ++node)
      runs.push_back({bins[k].second, std::to_string(node), nameof(node, clean), "sconf=" + cfg});
    return benchutil::wallruns(runs, p.b.root());
  };
  std::string script = std::string(KELVRA_SOURCE_DIR) + (dupes ? "/bench/bare-zipsum.sh" : "/bench/bare-zip.sh");
  auto runbare = [&] {
    std::vector<std::vector<std::string>> runs;
    for (int node = 1; node <= nodes; ++node)
      runs.push_back({"/bin/sh", script, p.b.root(), std::to_string(node), p.b.path("upload/" + nameof(node, clean))});
    return benchutil::wallruns(runs, p.b.root());
  };
  prepare();
  runkelvra(bins.size() - 1); // writes the comment files the script uses, warms the caches
  std::string only = getenv("ONLY") ? getenv("ONLY") : "";
  auto side = [&](const char *name, auto run) {
    return [=](auto... k) { return only.empty() || only == name ? run(k...) : 1.0; };
  };
  int right = 0;
  for (int node = 1; node <= nodes; ++node) right += p.sout(node)[1] == clean.verdict;
  std::vector<std::string> labels;
  for (auto &b : bins) labels.push_back(b.first);
  benchutil::report(std::to_string(nodes) + " ZIP uploads on " + std::to_string(nodes) + " nodes at once",
                    benchutil::alternate(pairs, labels, prepare, side("kelvra", runkelvra), side("bare", runbare)));
  std::printf("%-34s %d of %d verdicts right in the first batch, uploads on %s, %s\n", "", right, nodes,
              benchutil::fstype(p.b.root()).c_str(), dupes ? "rescandays=30" : benchutil::settingsnote());
}

// The board's upload script with this board's paths, the wait's sleep
// given, and run in Kelvra's place: each text taken must be there, so
// that a change of the script cannot leave the bench measuring less.
std::string boardscript(const std::string &root, const std::string &cfg, const std::string &wait,
                        const std::string &run) {
  std::string s = testsupport::readfile(std::string(KELVRA_SOURCE_DIR) + "/examples/upload.sh");
  auto swap = [&](const std::string &from, const std::string &to) {
    if (s.find(from) == std::string::npos) {
      std::fprintf(stderr, "examples/upload.sh has no \"%s\"\n", from.c_str());
      std::exit(1);
    }
    testsupport::replace_all(s, from, to);
  };
  swap("work=/srv/bbbs/work", "work='" + root + "/work'");
  swap("updir=/srv/bbbs/upload", "updir='" + root + "/upload'");
  swap("sconf=/etc/kelvra/board.sconf", "sconf='" + cfg + "'");
  swap("  sleep 1\n", "  sleep " + wait + "\n");
  swap("kelvra \"$node\" \"$file\" \"sconf=$sconf\" > /dev/null &", run);
  return s;
}

void script(int pairs, const std::vector<std::pair<std::string, std::string>> &bins) {
  pipelineboard p;
  p.set("nodes", std::to_string(nodes));
  p.set("dossleep", "500");
  benchutil::withoutindex(p);
  testsupport::run_kelvra({"1", "-", "buildcfg", "sconf=" + p.writeconfig()}, p.b.root());
  std::string cfg = p.writeconfig();
  std::string wait = getenv("WAIT") ? getenv("WAIT") : "1";
  const kind &clean = kinds[0];
  p.b.mkdir("master");
  for (int node = 1; node <= nodes; ++node) {
    makeupload(p, node, clean);
    std::string name = nameof(node, clean);
    benchutil::copyfile(p.b.path("upload/" + name), p.b.path("master/" + name));
  }
  std::vector<std::string> scripts;
  for (auto &b : bins) {
    scripts.push_back(p.b.path("upload-" + b.first + ".sh"));
    p.b.write("upload-" + b.first + ".sh",
              boardscript(p.b.root(), cfg, wait, "'" + b.second + "' \"$node\" \"$file\" \"sconf=$sconf\" > /dev/null &"));
  }
  std::string bare = p.b.path("upload-bare.sh");
  p.b.write("upload-bare.sh",
            boardscript(p.b.root(), cfg, wait,
                        "{ sh '" + std::string(KELVRA_SOURCE_DIR) + "/bench/bare-zip.sh' '" + p.b.root() +
                            "' \"$node\" \"$updir/$file\" > /dev/null; printf 'ok\\r\\nFoo Bar\\r\\n' > "
                            "\"$work/sout$node\"; printf -- '-\\r\\n' > \"$work/srun$node\"; } &"));
  auto prepare = [&] {
    for (int node = 1; node <= nodes; ++node) benchutil::emptydir(p.b.path("work/" + std::to_string(node)));
    std::remove(p.b.path("upload/descript.ion").c_str());
    sync();
    for (int node = 1; node <= nodes; ++node) {
      std::string name = nameof(node, clean);
      benchutil::copyfile(p.b.path("master/" + name), p.b.path("upload/" + name));
    }
  };
  auto runs = [&](const std::string &path) {
    std::vector<std::vector<std::string>> all;
    for (int node = 1; node <= nodes; ++node)
      all.push_back({"/bin/sh", path, std::to_string(node), nameof(node, clean), "Foo Bar",
                     "Upload of node " + std::to_string(node)});
    return benchutil::wallruns(all, p.b.root());
  };
  prepare();
  runs(scripts.back()); // writes the comment files the bare script uses, warms the caches
  int right = 0;
  for (int node = 1; node <= nodes; ++node) right += p.sout(node)[1] == clean.verdict;
  std::vector<std::string> labels;
  for (auto &b : bins) labels.push_back(b.first);
  benchutil::report(std::to_string(nodes) + " ZIPs through the board's script",
                    benchutil::alternate(pairs, labels, prepare, [&](size_t k) { return runs(scripts[k]); },
                                         [&] { return runs(bare); }));
  std::printf("%-34s %d of %d verdicts right in the first batch, the wait's sleep %s s, uploads on %s, %s\n", "",
              right, nodes, wait.c_str(), benchutil::fstype(p.b.root()).c_str(), benchutil::settingsnote());
}
} // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::string(argv[1]) == "compare") {
    int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    compare(pairs, benchutil::kelvras(argc, argv, 3));
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "script") {
    int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    script(pairs, benchutil::kelvras(argc, argv, 3));
    return 0;
  }
  int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  counts all;
  for (int i = 1; i <= batches; ++i) {
    double wall = 0;
    counts c = batch(wall);
    std::printf("batch %d: %d uploads on %d nodes at once: %d correct verdicts, %d crashes, %d lost files, "
                "%d lost descriptions, %.2f s\n",
                i, nodes, nodes, c.right, c.crashes, c.lost, c.lostdesc, wall);
    all.right += c.right;
    all.crashes += c.crashes;
    all.lost += c.lost;
    all.lostdesc += c.lostdesc;
  }
  std::printf("all %d batches: %d of %d verdicts correct, %d crashes, %d lost files, %d lost descriptions\n",
              batches, all.right, batches * nodes, all.crashes, all.lost, all.lostdesc);
  return all.right == batches * nodes && all.crashes == 0 && all.lost == 0 && all.lostdesc == 0 ? 0 : 1;
}
