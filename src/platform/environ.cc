#include "platform/environ.h"

extern char **environ;

namespace platform {

namespace {
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
} // namespace

std::string getenv_nocase(const std::string &name) {
  for (char **e = environ; e && *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq == std::string::npos || eq != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < eq && same; ++i) same = fold(entry[i]) == fold(name[i]);
    if (same) return entry.substr(eq + 1);
  }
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
  return false;
}

} // namespace platform
