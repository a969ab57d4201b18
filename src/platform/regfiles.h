// The regular files of a directory, for walks over many thousand entries.
#pragma once
#include <string>
#include <vector>

namespace platform {

// The names of the regular files in path, links followed, in the order of
// the listing; empty when the directory cannot be read. The entry's type
// comes from the listing itself where the file system gives it, so only
// links and entries of unknown type cost a look at the file.
std::vector<std::string> list_regular_files(const std::string &path);

} // namespace platform
