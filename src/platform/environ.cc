/*
 * Looks variables up by walking the process's environment directly, and asks the system for the
 * process's own number and program file.
 */
#include "platform/environ.h"

#include <climits>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
} // namespace

std::string getenv_nocase(const std::string &name) {
  for (char **e = environ; e && *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    // Names of another length are passed over before any letter is compared: "path" finds
    // "PATH=/bin" but not "PATHS=/bin".
    if (eq == std::string::npos || eq != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < eq && same; ++i) same = fold(entry[i]) == fold(name[i]);
    if (same) return entry.substr(eq + 1);
  }
  // A variable set to nothing gives the same result; getenv_exact tells the two apart.
  return {};
}

bool getenv_exact(const std::string &name, std::string &value) {
  for (char **e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      value = entry.substr(name.size() + 1);
      return true;
    }
  }
  // Here value is left as the caller had it.
  return false;
}

long long own_pid() { return ::getpid(); }

std::string self_executable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink writes no closing zero, so the length comes from n.
  std::string path(buf, static_cast<size_t>(n));
  // Replaced on disk (a package upgrade): the kernel's name still runs
  // the program this process runs.
  if (::access(path.c_str(), X_OK) != 0) return "/proc/self/exe";
  return path;
}

} // namespace platform
