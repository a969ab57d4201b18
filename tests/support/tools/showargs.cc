// A stand-in for an archiver: prints its arguments, its directory, its
// environment (sorted) and, when it reads a regular file, that file's
// content, each followed by a zero byte, leaves a file named
// after its first argument's length in its directory, and exits with the
// number of its arguments.
#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

int main(int argc, char **argv) {
  std::string out = "args";
  for (int i = 0; i < argc; ++i) out += std::string(1, '\0') + argv[i];
  char cwd[4096];
  out += std::string("\0cwd\0", 5) + (getcwd(cwd, sizeof cwd) ? cwd : "?");
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) env.push_back(*e);
  std::sort(env.begin(), env.end());
  out += std::string("\0env", 4);
  for (auto &e : env) out += std::string(1, '\0') + e;
  struct stat in;
  if (fstat(0, &in) == 0 && S_ISREG(in.st_mode)) {
    out += std::string("\0stdin\0", 7);
    char buf[4096];
    ssize_t n;
    while ((n = read(0, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  }
  out += '\n';
  fwrite(out.data(), 1, out.size(), stdout);
  std::string mark = "made-" + std::to_string(argc > 1 ? std::string(argv[1]).size() : 0);
  if (FILE *f = fopen(mark.c_str(), "w")) fclose(f);
  return argc - 1;
}
