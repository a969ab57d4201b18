/*
 * Reads a directory once and keeps the names that lead to regular files.
 */
#include "platform/regfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

std::vector<std::string> list_regular_files(const std::string &path) {
  std::vector<std::string> names;
  DIR *d = opendir(path.empty() ? "/" : path.c_str());
  if (!d) return names;
  while (struct dirent *e = readdir(d)) {
    bool reg = e->d_type == DT_REG;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      // Resolved against the open directory, so no path is built; a dangling link fails here and
      // is left out.
      reg = fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (reg) names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

} // namespace platform
