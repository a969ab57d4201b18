#include "run/runcmd.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "platform/dirs.h"
#include "platform/environ.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sandbox.h"

#include <cstring>

namespace {

// The POSIX shells whose work on a plain line is known exactly.
enum class shellkind { other, dash, bash };

shellkind comspeckind() {
  std::string real = platform::real_path(platform::find_program(settings.comspec, ""));
  std::string name = namepart(real);
  if (name == "dash") return shellkind::dash;
  if (name == "bash") return shellkind::bash;
  return shellkind::other;
}

// Words the shells run themselves: a line that starts with one is theirs.
bool shellword(const std::string &w) {
  static const char *const words[] = {
      "!", "{", "}", "[[", "]]", "case", "do", "done", "elif", "else", "esac", "fi", "for",
      "function", "if", "in", "select", "then", "time", "until", "while", "coproc", ".", ":", "[",
      "alias", "bg", "bind", "break", "builtin", "caller", "cd", "chdir", "command", "compgen",
      "complete", "compopt", "continue", "declare", "dirs", "disown", "echo", "enable", "eval",
      "exec", "exit", "export", "false", "fc", "fg", "getopts", "hash", "help", "history", "jobs",
      "kill", "let", "local", "logout", "mapfile", "popd", "printf", "pushd", "pwd", "read",
      "readarray", "readonly", "return", "set", "shift", "shopt", "source", "suspend", "test",
      "times", "trap", "true", "type", "typeset", "ulimit", "umask", "unalias", "unset", "wait",
  };
  for (const char *s : words)
    if (w == s) return true;
  return false;
}

// A byte of configured text that the shell would read as more than a
// character of a word.
bool syntaxbyte(unsigned char c) {
  if (c == ' ' || c == '\t') return false;
  if (c < 0x20 || c >= 0x7f) return true;
  return std::strchr("|&;<>()$`\\\"'*?[]#~{}!^", c) != nullptr;
}

// The argument vector the shell would build from the line: configured
// text split at blanks and tabs, each value one piece of its word, as its
// quoting makes it. One "<" that starts a word of the configured text
// takes the next word as the file the program reads (input), as the
// shell's redirection does. False when the configured text holds anything
// else the shell reads as syntax; then only the shell itself may run the
// line.
bool plainwords(const cmdline &c, std::vector<std::string> &words, std::string &input) {
  std::string word;
  bool redirect = false, waiting = false; // waiting: for the word after "<"
  bool valued = false;    // the word holds a value: an empty one is still a word
  bool noinput = false;   // "<" took an empty value: the shell reports that
  auto flush = [&] {
    if (word.empty() && !valued) return;
    if (waiting) {
      input = word;
      noinput = word.empty();
    } else {
      words.push_back(word);
    }
    waiting = valued = false;
    word.clear();
  };
  for (const cmdpiece &p : c) {
    if (p.value) {
      word += p.text;
      valued = true;
      continue;
    }
    for (char ch : p.text) {
      if (ch == ' ' || ch == '\t') {
        flush();
      } else if (ch == '<' && word.empty() && !valued && !redirect) {
        redirect = waiting = true;
      } else if (syntaxbyte(static_cast<unsigned char>(ch))) {
        return false;
      } else {
        word += ch;
      }
    }
  }
  flush();
  // "<" without a word, an assignment, a word of the shell's own, or
  // nothing at all.
  return !waiting && !noinput && !words.empty() && !words[0].empty() && words[0].find('=') == std::string::npos &&
         !shellword(words[0]);
}

// A suffix that follows the line without a blank takes a last word of
// digits as the number of the stream it redirects.
bool suffixjoins(const cmdline &c, const std::string &suffix) {
  if (suffix.empty() || suffix[0] == ' ') return false;
  std::string text = cmdtext(c);
  size_t end = text.size(), start = end;
  while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '\t') --start;
  if (start == end) return false;
  for (size_t i = start; i < end; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The variables the shell sets for the program it starts: PWD as the
// shell finds it (the inherited one while it names the directory, else
// the directory's real path), and under bash SHLVL and "_". bash hands
// over to a program whose input it redirects only from a child of its
// own, so it stays counted in there.
std::vector<std::string> shellvars(shellkind kind, const std::string &cwd, const std::string &program,
                                   bool redirected) {
  std::string dir = cwd.empty() ? platform::current_dir() : cwd, pwd;
  bool keep = platform::getenv_exact("PWD", pwd) && !pwd.empty() && pwd[0] == '/' &&
              platform::same_file(pwd, dir);
  std::vector<std::string> vars{"PWD=" + (keep ? pwd : platform::real_path(dir))};
  if (kind == shellkind::bash) {
    // bash counts itself in and, as it hands over to the program, out.
    std::string level;
    int32_t n = 0;
    bool set = platform::getenv_exact("SHLVL", level) && strtoint(level, n) && n >= 0 && n < 1000;
    vars.push_back("SHLVL=" + inttostr((set ? n : 0) + (redirected ? 1 : 0)));
    std::string path = platform::find_program(program, cwd);
    vars.push_back("_=" + (path.find('/') == std::string::npos ? path : platform::absolute_path(path)));
  }
  return vars;
}

// The line run as the shell would run it, without the shell: the same
// words, directory, variables and redirection. False when the program
// could not be started; the shell then reports that in its own way.
bool rundirect(const std::vector<std::string> &words, const std::string &input, const cmdrun &how, shellkind kind,
               int &rc) {
  platform::runoptions opt;
  opt.cwd = how.cwd;
  opt.inputfile = input;
  opt.nulloutput = !how.suffix.empty();
  opt.timelimit_s = how.timelimit_s;
  opt.growth = how.growth;
  opt.confined = how.confined;
  opt.writable = how.writable;
  opt.setenv = shellvars(kind, how.cwd, words[0], !input.empty());
  bool started = false;
  rc = platform::run_program(words, opt, &started);
  return started;
}
} // namespace

cmdline fillcmd(const std::string &command, const std::vector<cmdvalue> &values) {
  cmdline pieces{{command, false}};
  for (const cmdvalue &p : values) {
    std::string name = p.name;
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (pieces[k].value) continue;
      size_t at = pieces[k].text.find(name);
      if (at == std::string::npos) continue;
      std::string after = pieces[k].text.substr(at + name.size());
      pieces[k].text.resize(at);
      pieces.insert(pieces.begin() + static_cast<long>(k) + 1,
                    {cmdpiece{p.value, true}, cmdpiece{std::move(after), false}});
      break;
    }
  }
  return pieces;
}

std::string cmdtext(const cmdline &c, const std::string &suffix) {
  std::string line;
  // An empty value quoted as '' stays an argument of its own: unquoted it
  // would be none, and every later one would move up a place.
  for (const cmdpiece &p : c) line += !p.value ? p.text : p.text.empty() ? "''" : shellquote(p.text);
  return line + suffix;
}

namespace {
int runshell(const std::string &line, const cmdrun &how) {
  if (settings.comspec.empty()) return 127;
  platform::runoptions opt;
  opt.cwd = how.cwd;
  opt.timelimit_s = how.timelimit_s;
  opt.growth = how.growth;
  opt.confined = how.confined;
  opt.writable = how.writable;
  return platform::run_program({settings.comspec, "-c", line}, opt);
}
} // namespace

int runcmd(const std::string &line, const std::string &cwd, int timelimit_s) {
  return runshell(line, {cwd, "", timelimit_s});
}

namespace {
bool directwords(const cmdline &c, const std::string &suffix, shellkind kind, std::vector<std::string> &words,
                 std::string &input) {
  words.clear();
  input.clear();
  bool known = suffix.empty() || suffix == "> /dev/null" || suffix == " > /dev/null";
  return kind != shellkind::other && known && !suffixjoins(c, suffix) && plainwords(c, words, input);
}
} // namespace

bool directwords(const cmdline &c, const std::string &suffix, std::vector<std::string> &words, std::string &input) {
  return directwords(c, suffix, comspeckind(), words, input);
}

int runinteractive(const std::string &line) {
  if (settings.comspec.empty()) return 127;
  platform::runoptions opt;
  opt.ownstdin = true;
  if (line.empty()) return platform::run_program({settings.comspec}, opt);
  return platform::run_program({settings.comspec, "-c", line}, opt);
}

namespace {
// A kernel without the sandbox is said once per run, at the first step
// that would have been confined.
void tellunconfined() {
  static bool told = false;
  platform::sandboxsupport s = platform::sandbox_support();
  if (s.abi > 0 || told) return;
  told = true;
  platform::outln(s.turnedoff ? "Archivers run unconfined: Landlock is turned off in this kernel."
                              : "Archivers run unconfined: this kernel has no Landlock.");
}
} // namespace

cmdrun teststep(const std::string &cwd, const std::string &suffix) {
  cmdrun how{cwd, suffix, settings.runlimit};
  how.confined = true;
  return how;
}

cmdrun writingstep(const std::string &cwd, const std::string &suffix, const std::string &writable,
                   const platform::growthwatch &growth) {
  cmdrun how{cwd, suffix, settings.runlimit, growth};
  how.confined = true;
  how.writable = {writable};
  return how;
}

int runcmd(const cmdline &c, const cmdrun &how) {
  if (settings.comspec.empty()) return 127;
  if (how.confined) tellunconfined();
  std::vector<std::string> words;
  std::string input;
  int rc = 0;
  shellkind kind = comspeckind();
  if (directwords(c, how.suffix, kind, words, input) && rundirect(words, input, how, kind, rc)) return rc;
  return runshell(cmdtext(c, how.suffix), how);
}
