/*
 * Sets up a temporary board from the example configuration, runs kelvra on it and reads back what
 * the run left there. The configuration is held as text in cfg_: the setters edit its lines in
 * place, and a run writes it out just before it starts, so edits must come before the run they are
 * meant for. Archives for the uploads come from command-line tools run through sh, or from
 * storedrar.
 */
#include "support/boardmsg.h"
#include "support/pipelineboard.h"
#include "support/rarfile.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <latch>
#include <map>
#include <sstream>
#include <stdexcept>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

// Each ' becomes '\'', which closes the quoted string, adds an escaped quote and opens it again:
// it's turns into it'\''s. The outer quotes are left to the caller.
std::string sq(const std::string &value) {
  std::string out;
  for (char c : value) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out;
}

namespace {
void make_executable(const std::string &path) { chmod(path.c_str(), 0755); }
} // namespace

pipelineboard::pipelineboard() {
  cfg_ = readfile(std::string(KELVRA_SOURCE_DIR) + "/examples/board.sconf");
  if (cfg_.empty()) throw std::runtime_error("examples/board.sconf missing");
  // The example's fixed directory becomes a mark, which rooted also replaces in a value, so that
  // both can be compared with paths of this board.
  replace_all(cfg_, "/srv/bbbs", "@ROOT@");
  for (auto d : {"work", "bbs", "kelvra", "virus", "unknown", "upload", "files/text", "files/pics"})
    b.mkdir(d);
  // Node 5's input file; upload passes the same node number as its first argument.
  b.write("work/sin5", "Foo Bar\r\n1\r\n");
  b.write("kelvra/BBS-INFO.TXT", "Checked on our board.\r\n");
  b.write("eicar.hdb", eicar_hdb);
  // Appends one line per call to the log that posted reads back.
  b.write("bbs/msgpost", "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> " + b.path("posted.log") + "\n");
  make_executable(b.path("bbs/msgpost"));
  // The example's scanner line, with a database that knows EICAR.
  replace_all(cfg_, " \"%f\"\n", " -d " + b.path("eicar.hdb") + " \"%f\"\n");
  set("dossleep", "20");
}

std::string pipelineboard::rooted(const std::string &value) const {
  std::string v = value;
  replace_all(v, "@ROOT@", b.root());
  return v;
}

// The newline in front lets the key match only at the start of a line, not as the tail of a longer
// key. In "\ndossleep=5\n" the head is 10 long, the value starts at 10 and the line ends at 11, so
// one character is replaced. An unknown key throws, so a misspelt one can't pass unnoticed.
void pipelineboard::set(const std::string &key, const std::string &value) {
  std::string head = "\n" + key + "=";
  size_t at = cfg_.find(head);
  if (at == std::string::npos) throw std::runtime_error("no key " + key);
  size_t end = cfg_.find('\n', at + 1);
  cfg_.replace(at + head.size(), end - at - head.size(), value);
}

// The section must be given as its whole heading line. Everything from the line below it up to the
// next line starting with '[' is replaced, comments included.
void pipelineboard::set_list(const std::string &section, const std::vector<std::string> &entries) {
  size_t at = cfg_.find("\n" + section + "\n");
  if (at == std::string::npos) throw std::runtime_error("no section " + section);
  size_t body = at + section.size() + 2;
  size_t end = cfg_.find("\n[", body);
  // One past the newline that was found, so the next heading's '[' stays in place.
  end = end == std::string::npos ? cfg_.size() : end + 1;
  std::string text;
  for (auto &e : entries) text += e + "\n";
  cfg_.replace(body, end - body, text + "\n");
}

// Entries count from 1, and blank lines and those starting with ';' are passed over: with the
// lines "; note", "", "a" and "b", n = 2 replaces "b". n must not exceed the number of entries in
// the section.
void pipelineboard::set_item(const std::string &section, int n, const std::string &entry) {
  size_t at = cfg_.find("\n" + section + "\n");
  if (at == std::string::npos) throw std::runtime_error("no section " + section);
  size_t line = at + section.size() + 2;
  for (int seen = 0;;) {
    size_t end = cfg_.find('\n', line);
    std::string text = cfg_.substr(line, end - line);
    if (!text.empty() && text[0] != ';' && ++seen == n) {
      cfg_.replace(line, end - line, entry);
      return;
    }
    line = end + 1;
  }
}

void pipelineboard::scanner_script(const std::string &body) {
  b.write("scanner.sh", "#!/bin/sh\n" + body);
  make_executable(b.path("scanner.sh"));
  set("vprg", b.path("scanner.sh"));
  set("vcmdline", "%f");
}

std::string pipelineboard::writeconfig() { return b.config(cfg_); }

// The configuration is written anew for each run and its path goes last, behind the caller's
// arguments.
runresult pipelineboard::kelvra(const std::vector<std::string> &args, const std::string &input) {
  std::vector<std::string> all = args;
  all.push_back("sconf=" + writeconfig());
  return run_kelvra(all, b.root(), input, 120, holdinput);
}

runresult pipelineboard::upload(const std::string &name, const std::vector<std::string> &extra,
                                const std::string &input) {
  std::vector<std::string> args = {"5", name};
  args.insert(args.end(), extra.begin(), extra.end());
  return kelvra(args, input);
}

runresult pipelineboard::upload_measured(const std::string &name, runfigures &fig) {
  auto began = std::chrono::steady_clock::now();
  kelvrachild child = startkelvra({"5", name, "sconf=" + writeconfig()}, b.root());
  // The run sees the end of its input at once.
  close(child.in);
  runresult r;
  auto deadline = began + std::chrono::seconds(300);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct pollfd p = {child.out, POLLIN, 0};
    // Clamped to 0 because a negative timeout would make poll wait without end once the deadline
    // has passed.
    int ready = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) { // past the deadline: a run that never ends is a finding
      kill(child.pid, SIGKILL);
      break;
    }
    ssize_t n = read(child.out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The output ends when the last process holding the pipe's other end is gone. Reading up to
    // here before waiting keeps a run with much output from blocking on a full pipe.
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(child.out);
  int status = 0;
  struct rusage ru {};
  // wait4 also yields the resource figures, whose peak is that of the largest single process among
  // the child and the descendants that were waited for. A run killed at the deadline gives status
  // 128 + 9 = 137.
  wait4(child.pid, &status, 0, &ru);
  fig.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  fig.maxrss_kb = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::vector<runresult> pipelineboard::uploads_at_once(const std::vector<std::pair<int, std::string>> &uploads) {
  std::string cfg = writeconfig();
  for (auto &u : uploads) b.write("work/sin" + std::to_string(u.first), "Foo Bar\r\n1\r\n");
  // Sized before the threads start, so that elements don't move; each thread writes only its own
  // one and no lock is needed.
  std::vector<runresult> results(uploads.size());
  std::latch start(static_cast<std::ptrdiff_t>(uploads.size()));
  std::vector<std::thread> runs;
  for (size_t i = 0; i < uploads.size(); ++i)
    runs.emplace_back([&, i] {
      // Holds every thread until the last has arrived, so the runs start together and not in the
      // order the threads were made.
      start.arrive_and_wait();
      results[i] = run_kelvra({std::to_string(uploads[i].first), uploads[i].second, "sconf=" + cfg}, b.root());
    });
  for (auto &t : runs) t.join();
  return results;
}

std::vector<std::string> pipelineboard::sout(int node) const {
  auto lines = lines_of(b.read("work/sout" + std::to_string(node)));
  // Missing lines become empty strings and extra ones are cut off, so a caller may index 0 to 3
  // even when the file is short.
  lines.resize(4);
  return lines;
}

std::string pipelineboard::srun() const {
  auto lines = lines_of(b.read("work/srun5"));
  return lines.empty() ? std::string() : lines[0];
}

std::vector<std::string> pipelineboard::messages() const {
  std::vector<std::string> out;
  for (const boardmsg &m : boardread(b.path("work/bbbsmsg.5"))) out.push_back(m.text);
  return out;
}

std::vector<std::string> pipelineboard::posted() const {
  std::vector<std::string> out;
  std::string log = b.read("posted.log");
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void pipelineboard::make_zip(const std::string &rel, const filelist &files) { make_archive(rel, "zip", files); }

// The tool runs inside the source directory, so the archive holds the names as given, without that
// directory in front. "made" is printed only when each step before it succeeded; its absence is
// what reports a failure, since sh drops the exit status.
void pipelineboard::make_archive(const std::string &rel, const std::string &format, const filelist &files) {
  if (format == "rar") {
    b.write(rel, storedrar(files));
    return;
  }
  static const std::map<std::string, std::string> tools = {
      {"zip", "zip -q -X -0"}, {"7z", "7z a -bso0 -bsp0"}, {"arj", "arj a -y"}, {"lzh", "jlha cq"}};
  auto tool = tools.find(format);
  if (tool == tools.end()) throw std::runtime_error("no tool for " + format);
  if (rel.find('/') != std::string::npos) b.mkdir(rel.substr(0, rel.rfind('/')));
  std::string src = "archsrc";
  sh("rm -rf " + src);
  std::string names;
  for (auto &f : files) {
    b.write(src + "/" + f.first, f.second);
    names += " '" + sq(f.first) + "'";
  }
  std::string made = sh("cd " + src + " && " + tool->second + " '" + sq(b.path(rel)) + "'" + names +
                        " >/dev/null && cd .. && rm -rf " + src + " && echo made");
  if (made.find("made") == std::string::npos) throw std::runtime_error(format + " failed: " + made);
}

void pipelineboard::damage(const std::string &rel) {
  std::string data = b.read(rel);
  // Changes up to 8 bytes and keeps the size: a file of 100 bytes is changed at 50 to 57, one of 4
  // at 2 and 3, an empty one not at all. Damaging the same file twice restores it.
  for (size_t i = data.size() / 2; i < data.size() / 2 + 8 && i < data.size(); ++i) data[i] ^= 0x55;
  b.write(rel, data);
}

// An empty result can also mean that the shell could not be started.
std::string pipelineboard::sh(const std::string &command) const {
  std::string full = "cd '" + sq(b.root()) + "' && " + command + " 2>&1";
  FILE *p = popen(full.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

} // namespace testsupport
