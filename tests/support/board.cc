/*
 * Gives tests a throwaway directory tree and several ways to run the real binary on it. File
 * helpers resolve names through path(), and config() puts the root into text such as
 * basic_config() returns. execkelvra replaces the calling process, while startkelvra spawns a
 * child and hands back the test's ends of its pipes. run_kelvra builds on startkelvra: it feeds
 * the input, collects the output and reaps the child within a time limit. The caller of
 * startkelvra has to do those steps itself, including closing both descriptors.
 */
#include "support/board.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

extern char **environ;

namespace testsupport {

tempboard::tempboard() {
  std::string tmpl = (fs::temp_directory_path() / "kelvra-test-XXXXXX").string();
  // mkdtemp rewrites the six X characters in place, so tmpl holds the real name only after this
  // call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  for (auto d : {"tmp", "bbs", "up", "bin"}) fs::create_directories(fs::path(root_) / d);
}

tempboard::~tempboard() {
  // Filesystem errors go into ec instead of being thrown: an exception leaving a destructor would
  // end the whole test program.
  std::error_code ec;
  // Give back write permission a test may have taken away, then remove.
  for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a directory only on the next increment, so permission added here comes
    // in time for the descent. is_directory follows links, hence the second test: without it the
    // change would reach a link's target, possibly outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

std::string tempboard::path(const std::string &rel) const { return root_ + "/" + rel; }

void tempboard::write(const std::string &rel, const std::string &content) const {
  fs::path p = path(rel);
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
}

std::string readfile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string tempboard::read(const std::string &rel) const { return readfile(path(rel)); }

bool tempboard::exists(const std::string &rel) const {
  std::error_code ec;
  // Looks at the link itself, so a dangling link counts as existing. A lookup that fails gives
  // false rather than an exception.
  return fs::exists(fs::symlink_status(path(rel), ec));
}

std::vector<std::string> tempboard::tree(const std::string &rel) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path(rel), ec); it != fs::recursive_directory_iterator();
       it.increment(ec))
    names.push_back(fs::relative(it->path(), path(rel)).string());
  // Directory order is unspecified; sorting lets a test compare the result with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void tempboard::mkdir(const std::string &rel) const { fs::create_directories(path(rel)); }

std::string tempboard::config(const std::string &text, bool crlf) const {
  std::string body;
  for (size_t i = 0; i < text.size(); ++i) {
    // The marker has six characters: five are skipped here and the sixth by the loop's ++i. In
    // "tmpdir=@ROOT@/tmp" the match is at 7, i becomes 12, and the next round copies the slash at
    // 13.
    if (text.compare(i, 6, "@ROOT@") == 0) {
      body += root_;
      i += 5;
    } else if (text[i] == '\n' && crlf) {
      body += "\r\n";
    } else {
      body += text[i];
    }
  }
  write("sconf", body);
  return path("sconf");
}

// The @ROOT@ markers stay in the returned text until config() writes it, so a caller can edit the
// text or append to it first.
std::string basic_config() {
  return "[main]\n"
         "vprg=/bin/true\n"
         "vcmdline=%f\n"
         "nodes=3\n"
         "visibilitylevel=1\n"
         "comspec=/bin/sh\n"
         "tmpdir=@ROOT@/tmp\n"
         "bbsdir=@ROOT@/bbs\n"
         "binpath=@ROOT@/bin\n"
         "found-dir=@ROOT@/found\n"
         "found-user=Sysop\n"
         "verrorlevel=1\n"
         "scanhour=3\n"
         "addfile=-\n"
         "[suser]\n"
         "name=Kelvra dude\n"
         "mode=0\n"
         "speed=0\n"
         "node=9\n"
         "dossleep=20\n"
         "[updir]\n"
         "@ROOT@/up\n";
}

void execkelvra(const std::vector<std::string> &args, const std::string &cwd) {
  // _exit rather than exit: a forked child must not run the parent's exit handlers or flush its
  // copied stdio buffers.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char *> argv;
  std::string bin = KELVRA_BIN;
  argv.push_back(bin.data());
  // The pointers refer to the strings in args, which stay alive until execv has replaced the
  // process image. execv returns only on failure.
  for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(bin.c_str(), argv.data());
  _exit(126);
}

kelvrachild startkelvra(const std::vector<std::string> &args, const std::string &cwd) {
  // Pipes that no other child inherits, and a spawn rather than a fork: a
  // test may start many runs at once from several threads.
  int outp[2], inp[2];
  if (pipe2(outp, O_CLOEXEC) != 0 || pipe2(inp, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A duplicate made by dup2 does not carry the close-on-exec flag, so descriptors 0, 1 and 2
  // survive the exec while the original pipe ends close. Standard output and error share one pipe,
  // which keeps their text in the order written.
  posix_spawn_file_actions_adddup2(&fa, inp[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
  posix_spawn_file_actions_adddup2(&fa, outp[1], 2);
  // Changes the directory in the child only; the test process, whose threads share one current
  // directory, stays where it is.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<char *> argv;
  std::string bin = KELVRA_BIN;
  argv.push_back(bin.data());
  for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0) throw std::runtime_error("cannot start kelvra");
  // The parent must drop the child's ends. With outp[1] still open here, reading the output would
  // never reach end of file, even after the child had ended.
  close(inp[0]);
  close(outp[1]);
  return {pid, inp[1], outp[0]};
}

// Input, time limit and output are handled at the same time, the output on the calling thread.
// Writing all input first could deadlock: kelvra may block on a full output pipe while this side
// blocks on a full input pipe.
runresult run_kelvra(const std::vector<std::string> &args, const std::string &cwd,
                     const std::string &input, int timeout_s, bool holdinput) {
  kelvrachild child = startkelvra(args, cwd);
  pid_t pid = child.pid;
  std::atomic<bool> finished{false};
  std::thread feeder([fd = child.in, input, holdinput, &finished] {
    size_t done = 0;
    // If kelvra ends without reading everything, the write then fails with EPIPE and the loop
    // stops, instead of SIGPIPE killing the test. The setting applies to the whole process, not
    // just this thread.
    signal(SIGPIPE, SIG_IGN);
    while (done < input.size()) {
      ssize_t w = ::write(fd, input.data() + done, input.size() - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    while (holdinput && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Kelvra sees end of input only from here on; with holdinput that is after the child has been
    // reaped.
    close(fd);
  });
  runresult r;
  std::thread killer;
  killer = std::thread([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (!finished && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The kill also closes the child's end of the output pipe, which lets the read loop below
    // finish, provided no process it started still holds that end.
    if (!finished) kill(pid, SIGKILL);
  });
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(child.out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(child.out);
  int status = 0;
  waitpid(pid, &status, 0);
  // Must come before the joins, since both threads poll it: the killer would otherwise run to its
  // deadline, and a feeder holding the input would never return.
  finished = true;
  killer.join();
  feeder.join();
  // Follows the shell's convention: exit code 3 gives 3, and a run killed at the time limit by
  // SIGKILL (9) gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The duplicate keeps the original input for the destructor to restore. As this object also holds
// the pipe's write end, a reader of descriptor 0 waits when the pipe is empty instead of seeing
// end of file.
openstdin::openstdin() : saved_(::dup(0)) {
  if (::pipe(pipe_) != 0) throw std::runtime_error("pipe failed");
  ::dup2(pipe_[0], 0);
}

openstdin::~openstdin() {
  ::dup2(saved_, 0);
  ::close(saved_);
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void openstdin::type(const std::string &text) { (void)!::write(pipe_[1], text.data(), text.size()); }

bool processgone(int pid) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    // Signal 0 delivers nothing and only tests for existence. Other errors, such as EPERM, mean
    // that the process is still there, so only ESRCH counts.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    // The third word is the state, as in "42 (kelvra) Z", as long as the command name holds no
    // space. If the process vanishes before the file is opened, field stays empty and the next
    // round gets ESRCH.
    stat >> field >> field >> field;
    if (field == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

const std::string eicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
// Hash, file size and signature name: the first two must match the bytes of eicar exactly, so the
// two constants change together.
const std::string eicar_hdb = "44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test-Signature\n";

std::string crlf(const std::vector<std::string> &lines) {
  std::string s;
  for (auto &l : lines) s += l + "\r\n";
  return s;
}

// "a\r\nb" and "a\r\nb\r\n" both give "a" and "b"; empty text gives no lines. A lone "\n" does not
// split and stays inside its line.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find("\r\n", i);
    if (j == std::string::npos) {
      out.push_back(text.substr(i));
      break;
    }
    out.push_back(text.substr(i, j - i));
    i = j + 2;
  }
  return out;
}

void replace_all(std::string &text, const std::string &from, const std::string &to) {
  // The search resumes behind the inserted text, so a replacement that contains from is not
  // replaced again: "a" to "aa" turns "aa" into "aaaa". from must not be empty, as it would match
  // without end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

} // namespace testsupport
