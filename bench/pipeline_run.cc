// Measures whole upload checks by hand (not part of the test run):
//   pipeline_run [pairs [kelvra...]]       every case below
//   pipeline_run CASE [pairs [kelvra...]]  one case: zip, arj, 7z (a 1 MiB
//                           upload), bigzip (101 MiB, 10,000 entries),
//                           bigdb (the 1 MiB ZIP with clamscan loading
//                           1,000,000 signatures, as a board's full
//                           database makes it) or text (a plain text
//                           upload, beside its scan alone), text10k,
//                           text100k, text1m (the text moved by its rule,
//                           descript.ion of that many lines in both
//                           directories; the script bare-txtmove.sh), zip1m
//                           (the ZIP, its line last of a 1,000,000-line
//                           descript.ion), checked by
//                           Kelvra with the example
//                           configuration (but rescandays=0: dupecheck=no
//                           and no index; SHIPPED=1: as shipped), beside the script bench/bare-
//                           FORMAT.sh that runs the same commands on the
//                           upload itself, alternated A B A B (21 pairs by
//                           default): the median of the pair ratios of
//                           wall time. Each "label=path" after the pairs
//                           is another Kelvra binary (an older build)
//                           measured in the same pairs.
//   pipeline_run trace CASE [perf|sched|stat|profile] [bare] [option...]
//                           one run of the case under strace (by default
//                           -f -e trace=execve,chdir: the commands the
//                           bare script must match); perf: under perf
//                           trace, whose cost per call is lower; sched:
//                           only the starts and ends of processes; stat:
//                           Kelvra's own processor time; profile: where
//                           it goes; bare: the bare script instead of
//                           Kelvra
//   pipeline_run count CASE [kelvra...]  the system calls of Kelvra's own
//                           process (not its tools) in one run of the case,
//                           by strace -c, for each Kelvra binary (FOLLOW=1:
//                           of the run with its tools, strace -c -f)
//   pipeline_run big        a 1 GiB upload of unknown format: Kelvra's peak
//                           resident memory
#include "benchutil.h"
#include "support/pipelineboard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
testsupport::runfigures kelvra(testsupport::pipelineboard &p, const std::string &name,
                               const std::string &bin = KELVRA_BIN) {
  return benchutil::wallrun({bin, "5", name, "sconf=" + p.writeconfig()}, p.b.root());
}

struct upcase {
  const char *key, *format, *what;
  // Lines of descript.ion in the upload directory (the upload's own line
  // last, as the board leaves it) and, for a text, in the directory its
  // move rule takes it to; 0: none.
  int desclines = 0;
};
const upcase cases[] = {
    {"zip", "zip", "1 MiB ZIP upload"},
    {"arj", "arj", "1 MiB ARJ upload"},
    {"7z", "7z", "1 MiB 7z upload"},
    {"bigzip", "zip", "101 MiB ZIP of 10,000 entries"},
    {"bigdb", "zip", "ZIP, 1,000,000 signatures"},
    {"text", "txt", "text upload"},
    {"text10k", "txt", "text moved, 10k-line descript.ion", 10000},
    {"text100k", "txt", "text moved, 100k-line descript.ion", 100000},
    {"text1m", "txt", "text moved, 1M-line descript.ion", 1000000},
    {"zip1m", "zip", "ZIP, its line last of 1M", 1000000},
};

// A description file of n lines of other files, ending with last.
void descfile(const std::string &path, int n, const std::string &last) {
  FILE *f = std::fopen(path.c_str(), "wb");
  for (int i = 0; i < n; ++i) std::fprintf(f, "f%07d.zip A file of the board, number %d\r\n", i, i);
  std::fputs(last.c_str(), f);
  std::fclose(f);
}

// The database the scanner loads: the one-line EICAR database, or for
// bigdb a large one, made once.
std::string database(testsupport::pipelineboard &p, const upcase &c) {
  if (std::string(c.key) != "bigdb") return p.b.path("eicar.hdb");
  p.b.mkdir("bigdb");
  std::string path = p.b.path("bigdb/big.hdb");
  if (!p.b.exists("bigdb/big.hdb")) benchutil::bigdatabase(path, 1000000);
  return path;
}

// Bytes no archiver compresses, the same every time.
std::string noise(size_t n, unsigned &x) {
  std::string s(n, '\0');
  for (char &c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// The upload of the case, made once as ROOT/master.FORMAT. Each entry of
// the big one starts with a line of text, so that no entry carries an
// archiver's signature by chance.
std::string makemaster(testsupport::pipelineboard &p, const upcase &c) {
  std::string rel = std::string("master.") + c.format;
  if (std::string(c.format) == "txt") {
    p.b.write(rel, "Just text.\r\n");
    return p.b.path(rel);
  }
  testsupport::pipelineboard::filelist files;
  if (std::string(c.key) == "bigzip") {
    unsigned x = 777;
    for (int i = 0; i < 10000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "e%05d.bin", i);
      files.push_back({name, std::string("entry ") + name + "\n" + noise(10580, x)});
    }
  } else {
    files.push_back({"data.txt", benchutil::text1m()});
  }
  p.make_archive(rel, c.format, files);
  return p.b.path(rel);
}

void compare(const upcase &c, int pairs, const std::vector<std::pair<std::string, std::string>> &bins) {
  testsupport::pipelineboard p;
  p.set("dossleep", "500");
  benchutil::withoutindex(p);
  std::string db = database(p, c);
  // The example's scanner line with the large database instead.
  if (db != p.b.path("eicar.hdb"))
    p.set("vcmdline", "-i -r --max-dir-recursion=1000 --follow-dir-symlinks=0 --follow-file-symlinks=0 "
                      "--alert-exceeds-max=yes --max-files=100000 --max-filesize=512M --max-scansize=1024M -d " + db +
                          " \"%f\"");
  std::string master = makemaster(p, c), name = std::string("one.") + c.format, up = p.b.path("upload/" + name);
  std::string script = std::string(KELVRA_SOURCE_DIR) + "/bench/bare-" + c.format +
                       (c.desclines > 0 && std::string(c.format) == "txt" ? "move" : "") + ".sh";
  // The description files as the board left them, put back before every
  // run (and the moved text taken away).
  std::string upion = p.b.path("upload/descript.ion"), dest = p.b.path("files/text");
  if (c.desclines > 0) {
    descfile(p.b.path("upion.master"), c.desclines, name + " The uploader's own description\r\n");
    descfile(p.b.path("destion.master"), c.desclines, "");
  }
  auto prepare = [&] {
    benchutil::emptydir(p.b.path("work/5"));
    if (c.desclines > 0) {
      benchutil::copyfile(p.b.path("upion.master"), upion);
      if (std::string(c.format) == "txt") {
        benchutil::emptydir(dest);
        benchutil::copyfile(p.b.path("destion.master"), dest + "/descript.ion");
      }
    }
    sync();
    benchutil::copyfile(master, up);
  };
  prepare();
  kelvra(p, name); // writes the comment file the script uses, warms the caches
  std::string verdict = p.sout()[1];
  std::vector<std::string> labels;
  for (auto &b : bins) labels.push_back(b.first);
  benchutil::sidebyside s = benchutil::alternate(
      pairs, labels, prepare, [&](size_t k) { return kelvra(p, name, bins[k].second).seconds; },
      [&] { return benchutil::wallrun({"/bin/sh", script, p.b.root(), "5", up, db}, p.b.root()).seconds; });
  benchutil::report(c.what, s);
  std::printf("%-34s verdict %s, upload on %s, %s\n", "", verdict.c_str(), benchutil::fstype(p.b.root()).c_str(),
              benchutil::settingsnote());
}

void count(const upcase &c, const std::vector<std::pair<std::string, std::string>> &bins) {
  testsupport::pipelineboard p;
  benchutil::withoutindex(p);
  std::string master = makemaster(p, c), name = std::string("one.") + c.format;
  for (auto &b : bins) {
    sync();
    benchutil::copyfile(master, p.b.path("upload/" + name));
    // FOLLOW=1: with every process the run starts (strace -f), the tools too.
    std::string follow = getenv("FOLLOW") ? "-f " : "";
    std::string cmd = "cd '" + p.b.root() + "' && strace -c " + follow + "-o count.txt '" + b.second + "' 5 " + name +
                      " sconf=" + p.writeconfig() + " > /dev/null 2>&1 < /dev/null; "
                      "cp count.txt /tmp/kelvra-count-" + b.first + ".txt; "
                      "grep -E ' (openat|read|pread64|newfstatat|fstat|statx|rename|renameat2|fsync|fdatasync|"
                      "mkdir|rmdir|unlink|unlinkat|getdents64|clone3|vfork|wait4|total)$' count.txt";
    std::printf("%s, %s: calls of %s, %s\n", c.what, b.first.c_str(),
                follow.empty() ? "Kelvra's own process" : "the run and every process it started",
                benchutil::settingsnote());
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) std::printf("strace failed\n");
  }
}

void trace(const upcase &c, std::string options) {
  testsupport::pipelineboard p;
  benchutil::withoutindex(p);
  std::string master = makemaster(p, c), name = std::string("one.") + c.format, up = p.b.path("upload/" + name);
  // The description files as the board left them, as compare puts them.
  auto descfiles = [&] {
    if (c.desclines == 0) return;
    descfile(p.b.path("upload/descript.ion"), c.desclines, name + " The uploader's own description\r\n");
    if (std::string(c.format) != "txt") return;
    benchutil::emptydir(p.b.path("files/text"));
    descfile(p.b.path("files/text/descript.ion"), c.desclines, "");
  };
  // A run before the one traced, as every run but a board's first finds
  // the node's files and directories there.
  descfiles();
  benchutil::copyfile(master, up);
  kelvra(p, name);
  benchutil::emptydir(p.b.path("work/5"));
  descfiles();
  sync();
  benchutil::copyfile(master, up);
  // A word of the options, in any place among them, taken out of them.
  auto takeoption = [&](const char *word) {
    std::string quoted = std::string(" '") + word + "'";
    size_t at = options.find(quoted);
    if (at == std::string::npos) return false;
    options.erase(at, quoted.size());
    return true;
  };
  bool bystrace = true;
  std::string tracer = "strace -qq -s 300 ";
  std::string show = "grep -v 'resumed\\|ENOENT\\|SIGCHLD\\|exited' trace.txt | sed 's/, 0x[0-9a-f]* \\/\\*.*//'";
  if (takeoption("perf")) {
    bystrace = false;
    tracer = "perf trace ";
  }
  // The starts and ends of processes alone, from the scheduler's own
  // events: no cost per system call, so the gaps between tools are true.
  if (takeoption("sched")) {
    bystrace = false;
    tracer = "perf record -q -a -e sched:sched_process_exec,sched:sched_process_exit,sched:sched_process_fork ";
    show = "perf script -i trace.txt -F comm,tid,time,event,trace 2>/dev/null | grep -v 'perf\\|pipeline_run'";
  }
  // The processor time and faults of Kelvra's own process, without its tools.
  if (takeoption("stat")) {
    bystrace = false;
    tracer = "perf stat --no-inherit ";
    show = "cat trace.txt";
  }
  // Where Kelvra's own process spends its processor time (CHILDREN=1: with
  // what the functions call, DWARF=1: call chains that need no frame
  // pointers), kept as /tmp/kelvra-profile.data.
  if (takeoption("profile")) {
    bystrace = false;
    tracer = std::string("perf record -q --no-inherit -F 49000 ") + (getenv("DWARF") ? "--call-graph dwarf " : "-g ");
    show = std::string("cp trace.txt /tmp/kelvra-profile.data; perf report -i trace.txt ") +
           (getenv("CHILDREN") ? "--children -g none" : "--no-children") + " --sort dso,sym --stdio 2>/dev/null | grep %";
  }
  std::string run = KELVRA_BIN " 5 " + name + " sconf=" + p.writeconfig();
  if (takeoption("bare")) {
    run = "/bin/sh " KELVRA_SOURCE_DIR "/bench/bare-" + std::string(c.format) + ".sh '" + p.b.root() + "' 5 '" + up +
          "' '" + database(p, c) + "'";
  }
  if (options.empty() && bystrace) options = "-f -e trace=execve,chdir";
  std::string cmd = "cd '" + p.b.root() + "' && " + tracer + options + " -o trace.txt " + run +
                    " > /dev/null 2>&1 < /dev/null; " + show;
  std::fflush(stdout);
  if (std::system(cmd.c_str()) != 0) std::printf("trace failed\n");
}
} // namespace

int main(int argc, char **argv) {
  std::string what = argc > 1 ? argv[1] : "";
  testsupport::pipelineboard p;
  if (what == "big") {
    std::string path = p.b.path("upload/huge.bin");
    FILE *f = fopen(path.c_str(), "wb");
    fputs("\xff\xfe unknown", f);
    fclose(f);
    if (truncate(path.c_str(), 1024L * 1024 * 1024) != 0) return 1;
    testsupport::runfigures m = kelvra(p, "huge.bin");
    std::printf("1 GiB unknown upload: %.2f s wall, peak resident memory %ld KiB (%s)\n", m.seconds,
                m.maxrss_kb, p.sout()[1].c_str());
    return 0;
  }
  if (what == "trace") {
    for (const upcase &c : cases)
      if (argc > 2 && argv[2] == std::string(c.key)) {
        std::string options;
        for (int i = 3; i < argc; ++i) options += std::string(" '") + argv[i] + "'";
        trace(c, options);
      }
    return 0;
  }
  if (what == "count") {
    for (const upcase &c : cases)
      if (argc > 2 && argv[2] == std::string(c.key)) count(c, benchutil::kelvras(argc, argv, 3));
    return 0;
  }
  int first = 1;
  const upcase *only = nullptr;
  for (const upcase &c : cases)
    if (what == c.key) only = &c, first = 2;
  int pairs = argc > first ? std::max(1, std::atoi(argv[first])) : 21;
  auto bins = benchutil::kelvras(argc, argv, first + 1);
  for (const upcase &c : cases)
    if (!only || only == &c) compare(c, pairs, bins);
  return 0;
}
