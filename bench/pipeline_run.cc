// Measures whole upload checks by hand (not part of the test run):
//   pipeline_run            a 1 MiB ZIP through test, unpack, scan, add file
//                           and comment with the real tools: Kelvra's own CPU
//                           time against that of the programs it ran
//   pipeline_run big        a 1 GiB upload of unknown format: Kelvra's peak
//                           resident memory
#include "support/pipelineboard.h"

#include <chrono>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct measure {
  double wall = 0;
  long own_ticks = 0, child_ticks = 0; // CPU clock ticks: Kelvra's threads, its children
  long maxrss_kb = 0;                  // the larger of Kelvra's and its children's peak
};

// utime+stime and cutime+cstime of a running process.
void cputicks(pid_t pid, long &own, long &children) {
  FILE *f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return;
  char buf[2048];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  const char *p = strrchr(buf, ')');
  long v[20] = {};
  // Fields after the command name: state is field 3, utime field 14.
  char state;
  sscanf(p + 2, "%c %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld", &state, &v[4], &v[5], &v[6],
         &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16], &v[17]);
  own = v[14] + v[15];
  children = v[16] + v[17];
}

// Runs one upload. With atprompt the run is held at its "Press <ENTER>.."
// prompt, when every child has run, to read its CPU figures.
measure run(testsupport::pipelineboard &p, const std::string &name, bool atprompt) {
  std::string sconf = "sconf=" + p.writeconfig();
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(p.b.root().c_str()) != 0) _exit(126);
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::string bin = KELVRA_BIN;
    execl(bin.c_str(), bin.c_str(), "5", name.c_str(), sconf.c_str(), atprompt ? "wait" : "--",
          (char *)nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  measure m;
  std::string seen;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) {
    seen.append(buf, static_cast<size_t>(n));
    if (atprompt && seen.find("Press <ENTER>..") != std::string::npos) {
      cputicks(pid, m.own_ticks, m.child_ticks);
      if (write(in[1], "\n", 1) != 1) break;
      atprompt = false;
    }
  }
  close(in[1]);
  close(out[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.maxrss_kb = ru.ru_maxrss;
  return m;
}
} // namespace

int main(int argc, char **argv) {
  bool big = argc > 1 && std::string(argv[1]) == "big";
  testsupport::pipelineboard p;
  if (big) {
    std::string path = p.b.path("upload/huge.bin");
    FILE *f = fopen(path.c_str(), "wb");
    fputs("\xff\xfe unknown", f);
    fclose(f);
    if (truncate(path.c_str(), 1024L * 1024 * 1024) != 0) return 1;
    measure m = run(p, "huge.bin", false);
    std::printf("1 GiB unknown upload: %.2f s wall, peak resident memory %ld KiB (%s)\n", m.wall,
                m.maxrss_kb, p.sout()[1].c_str());
    return 0;
  }
  std::string data;
  unsigned x = 12345;
  for (int i = 0; i < 1024 * 1024; ++i) {
    x = x * 1103515245 + 12345;
    data += static_cast<char>('a' + (x >> 16) % 26);
  }
  const int runs = 20;
  long own = 0, children = 0;
  double wall = 0;
  for (int i = 0; i < runs; ++i) {
    p.make_zip("upload/one.zip", {{"data.txt", data}});
    measure m = run(p, "one.zip", true);
    own += m.own_ticks;
    children += m.child_ticks;
    wall += m.wall;
  }
  double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("1 MiB ZIP, %d runs: %.3f s wall each; CPU over all runs: Kelvra %.2f s, its children "
              "%.2f s: Kelvra's own share %.1f%% (%s)\n",
              runs, wall / runs, own / tick, children / tick, 100.0 * own / (own + children),
              p.sout()[1].c_str());
  return 0;
}
