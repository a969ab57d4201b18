// Command lines run through the configured command processor: argv is
// [comspec, "-c", line]. Every value put into line from outside the
// configuration goes through shellquote first.
#pragma once
#include <string>
#include <vector>

// The exit code; 127 when the command processor cannot be started
// (comspec empty or not a program).
int runcmd(const std::string &line);

struct cmdvalue {
  const char *name;  // the placeholder, e.g. "%f"
  std::string value; // put in as it stands: the caller quotes it
};

// The command with each placeholder replaced at its first occurrence, in
// the order given. Values are never searched themselves: an upload named
// "x%tmp.zip" must still name that upload, a user called "%a" cannot
// reshape the command. The line is not cut to 255 bytes, since a cut
// could leave a quote open or name another file.
std::string fillcmd(const std::string &command, const std::vector<cmdvalue> &values);
