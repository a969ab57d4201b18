// Command lines run through the configured command processor: argv is
// [comspec, "-c", line]. Every value put into line from outside the
// configuration goes through shellquote first.
#pragma once
#include <string>

// The exit code; 127 when the command processor cannot be started
// (comspec empty or not a program).
int runcmd(const std::string &line);
