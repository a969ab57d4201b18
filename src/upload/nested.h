// Archives inside an unpacked upload. The scanner cannot open every kind
// (Debian's ClamAV has no RAR reader), so before the scan each archive in
// the work directory that the configuration identifies and can unpack is
// unpacked into a directory of its own beside it, and so on for the
// archives that brings, down to nestdepth levels.
#pragma once
#include <cstdint>

#include <string>
#include <vector>

// Why the upload cannot be checked: archives lie deeper than nestdepth
// levels, or one could not be unpacked whole (as unpackinto says; the
// work directory's bound counts them all). Empty when all are unpacked.
// The directories it made go into made, when given.
std::string unpacknested(int32_t node, std::vector<std::string> *made = nullptr);
