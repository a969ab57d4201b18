// An upload for the in-process tests of the upload layer: a file written
// into the temporary board and taken as the file to check.
#pragma once
#include "support/board.h"
#include "upload/upload.h"

#include <string>

namespace testsupport {
inline uploadfile uploadat(const tempboard &b, const std::string &rel, const std::string &content) {
  b.write(rel, content);
  uploadfile f;
  f.path = b.path(rel);
  f.name = f.path.substr(f.path.rfind('/') + 1);
  f.matchpath = f.path;
  return f;
}
} // namespace testsupport
