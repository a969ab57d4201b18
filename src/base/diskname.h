// Names as the disk spells them. The board and its callers name files
// without regard to case (A-Z only); the disk keeps one spelling.
#pragma once
#include <string>

// Which entries a lookup may find.
enum class entrykind {
  any,   // whatever the directory holds
  plain, // a regular file that is no link
};

// The entry of dir (empty: the current directory) that equals name
// without regard to case; of several, the first in byte order, so the
// choice does not depend on the listing. Empty when there is none.
std::string findnocase(const std::string &dir, const std::string &name, entrykind kind = entrykind::any);

// The path as it is spelled on disk: the path exactly as given when that
// exists, else its lower-cased form when that exists, else each part
// looked up in its directory the same way: as given, in lower case, then
// without regard to case. From the first part that has no spelling on
// disk on, the path stays as given. So of two names that differ only in
// case, the one named is the one used.
std::string diskpath(const std::string &path);
