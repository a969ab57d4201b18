// A temporary board for tests: a fresh directory tree, its files written
// and read byte for byte, and runs of the real kelvra binary.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class tempboard {
public:
  tempboard();
  ~tempboard();
  tempboard(const tempboard &) = delete;
  tempboard &operator=(const tempboard &) = delete;

  const std::string &root() const { return root_; }
  std::string path(const std::string &rel) const;
  void write(const std::string &rel, const std::string &content) const; // makes parents
  std::string read(const std::string &rel) const; // empty when missing
  bool exists(const std::string &rel) const;
  // Every name below the directory, relative to it and sorted; links are
  // not followed.
  std::vector<std::string> tree(const std::string &rel) const;
  void mkdir(const std::string &rel) const;
  // Writes the configuration file "sconf" from text whose lines end in
  // "\n"; with crlf they are written with CR LF. "@ROOT@" becomes root().
  std::string config(const std::string &text, bool crlf = true) const;

private:
  std::string root_;
};

// A working configuration: tmpdir ROOT/tmp, bbsdir ROOT/bbs, upload
// directory ROOT/up, binpath ROOT/bin, comspec /bin/sh, bot node 9.
std::string basic_config();

struct runresult {
  int status = -1;
  std::string out; // standard output and standard error together
};

// In a forked child: becomes the real kelvra with the arguments, in the
// directory; the child ends with 126 when that fails.
[[noreturn]] void execkelvra(const std::vector<std::string> &args, const std::string &cwd);

// The real kelvra started with the arguments in the directory: its
// standard input is the pipe written through in, its standard output and
// error the pipe read through out.
struct kelvrachild {
  pid_t pid = -1;
  int in = -1, out = -1;
};
kelvrachild startkelvra(const std::vector<std::string> &args, const std::string &cwd);

// Runs the real kelvra with the arguments in the directory; standard input
// reads input. A run that takes longer than timeout_s is killed.
// With holdinput the input stays open after it was written, until kelvra
// has ended.
runresult run_kelvra(const std::vector<std::string> &args, const std::string &cwd,
                     const std::string &input = "", int timeout_s = 120, bool holdinput = false);

// While it lives, this process's standard input is an open pipe that never
// ends by itself (as a board's script may leave it); type() writes into it.
class openstdin {
public:
  openstdin();
  ~openstdin();
  openstdin(const openstdin &) = delete;
  openstdin &operator=(const openstdin &) = delete;
  void type(const std::string &text);

private:
  int saved_ = -1, pipe_[2] = {-1, -1};
};

// Whether the process is gone (ended, or a zombie left to its parent),
// waiting for it as long as a loaded machine may need.
bool processgone(int pid);

// The 68-byte EICAR test file, and a ClamAV database line that knows it.
extern const std::string eicar;
extern const std::string eicar_hdb;

// The bytes of a file; empty when it is missing.
std::string readfile(const std::string &path);

// Lines joined with CR LF after each.
std::string crlf(const std::vector<std::string> &lines);
// The lines of a text split at CR LF (a missing last line end is fine).
std::vector<std::string> lines_of(const std::string &text);
// Every from in text replaced by to, left to right.
void replace_all(std::string &text, const std::string &from, const std::string &to);

} // namespace testsupport
