/*
 * Gives the fuzz targets one scratch directory per process and keeps the program's two ways of
 * stopping apart. setup must run first, since put and get build their paths on the directory it
 * makes. After it, an orderly stop throws ended for survives to catch, while a run-time error
 * aborts like a failed require.
 */
#include "fuzzsupport.h"
#include "base/stop.h"
#include "config/settings.h"
#include "platform/failure.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fuzzsupport {

namespace {
std::string dir;

[[noreturn]] void endthrows() { throw ended{}; }

void runtimeerror(int code, uint32_t) {
  std::fprintf(stderr, "run-time error %d: the board would see \"crash\"\n", code);
  std::abort();
}
} // namespace

void setup() {
  // Targets call this for every input; a directory already set means the work is done.
  if (!dir.empty()) return;
  char tmpl[] = "/tmp/kelvra-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  dir = tmpl;
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  ::close(null);
  setendprocedure(endthrows);
  platform::set_failure_hook(runtimeerror);
  settings.tmpdir = dir;
  settings.bbsdir = dir;
}

const std::string &scratch() { return dir; }

std::string put(const std::string &name, const std::string &data) {
  std::string path = dir + "/" + name;
  // Truncating keeps a longer earlier input from leaving its tail behind.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
  return path;
}

std::string get(const std::string &name) {
  std::ifstream f(dir + "/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void require(bool condition, const char *what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

} // namespace fuzzsupport
