// The one place that runs the configured command lines.
//
// A command line of the configuration (an archiver's, the posting tool's)
// is filled with values from outside: upload paths, names, the user's
// name. Such a value must never change what the line does, so it is kept
// apart from the configured text until the line is run, and then quoted
// for the command processor (shellquote), whatever it holds.
//
// A line runs as [comspec, "-c", line], in the directory the caller names:
// the process's own current directory never changes, because threads
// beside the caller rely on it. When comspec is dash or bash and the
// configured text holds no shell syntax (no quotes, no $, no redirection,
// no pattern, no word the shell runs itself; one "< file" at most), the
// line runs without the shell, as make does: the same argument vector,
// directory, environment, redirections and exit status the shell would
// give, one program start less. A program that cannot be started that way is handed to the shell
// after all, which reports it as it always does. The exit code is the
// caller's to judge; 127 means the command processor could not be
// started, so a caller that needs a command to have run treats 127 as
// failure, never as success.
#pragma once
#include "platform/process.h"

#include <string>
#include <vector>

// One piece of a filled line: configured text, or a value put in for a
// placeholder.
struct cmdpiece {
  std::string text;
  bool value = false;
};
using cmdline = std::vector<cmdpiece>;

struct cmdvalue {
  const char *name;  // the placeholder, e.g. "%f"
  std::string value; // as it is: the runner quotes it
};

// The command with each placeholder replaced at its first occurrence, in
// the order given. Values are never searched themselves: an upload named
// "x%tmp.zip" must still name that upload, a user called "%a" cannot
// reshape the command. The line is not cut to 255 bytes, since a cut
// could leave a quote open or name another file.
cmdline fillcmd(const std::string &command, const std::vector<cmdvalue> &values);
// The text the command processor gets: values quoted, then suffix.
std::string cmdtext(const cmdline &c, const std::string &suffix = "");

// Where and how a line runs: its directory, Kelvra's own redirection
// written after it ("> /dev/null" or " > /dev/null"; empty for none), and
// the seconds it may take (0: no limit), past which it is ended with all
// it started and gives platform::timedout, and the directory it fills,
// watched as platform::run_program watches it. Its standard input is
// /dev/null.
struct cmdrun {
  std::string cwd;
  std::string suffix;
  int timelimit_s = 0;
  platform::growthwatch growth = {};
  // A confined line, with all it starts, may write only below the
  // directories of writable (platform/sandbox.h).
  bool confined = false;
  std::vector<std::string> writable = {};
};
int runcmd(const cmdline &c, const cmdrun &how);

// How an archiver's step runs: in cwd, for runlimit seconds, and confined,
// since the names inside an archive steer where an archiver writes. Each
// step may write where its work lies and nowhere else:
// - a test writes nothing: the archive it reads is a second name of the
//   upload itself;
// - an unpack writes the directory it unpacks into, never the archive;
// - an add step or a pack writes the node's archive directory, which
//   holds its working copy (a copy, not the upload) and the temporary
//   files the archivers make beside it (zip's, 7z's, jlha's .bak), and
//   only reads the tree it packs.
// Standard input and /dev/null are open to every step. Where the kernel
// cannot confine, the first such step of the run says so, once, and the
// steps run as before.
cmdrun teststep(const std::string &cwd, const std::string &suffix);
cmdrun writingstep(const std::string &cwd, const std::string &suffix, const std::string &writable,
                   const platform::growthwatch &growth = {});
// The argument vector of the line with the suffix, and the file its
// "<" names (empty for none), when it may run without the shell; false
// when the shell must run it.
bool directwords(const cmdline &c, const std::string &suffix, std::vector<std::string> &words, std::string &input);
// A line exactly as it stands (no values in it).
int runcmd(const std::string &line, const std::string &cwd = "", int timelimit_s = 0);
// The command processor for the operator at the console: with the line as
// its "-c" argument, or alone (an interactive shell) when the line is
// empty. It keeps the console's standard input and the foreground of the
// terminal, it has no time limit, and the caller waits until it ends; the
// exit code is not judged.
int runinteractive(const std::string &line);
