// RAR archives for the tests. No Debian tool writes RAR, so they are built
// byte for byte: RAR 4 format, every file stored (uncompressed), as the
// real RAR writes them with -m0. unrar-free, bsdtar and 7z read them.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The bytes of an archive of the files (name, content); a name may hold
// directories, written with '/'.
std::string storedrar(const std::vector<std::pair<std::string, std::string>> &files);
// The first volume of a RAR 5 archive of several, entries stored: every
// file whole but the last, whose second half is in the next volume.
std::string rar5volume(const std::vector<std::pair<std::string, std::string>> &files);

} // namespace testsupport
