// List mode: a text file with one path a line, ending at the first empty
// line or at the end of the file.
#pragma once
#include "upload/upload.h"

#include <cstdint>
#include <string>

// The number of entries; ends the process when the list is missing.
int32_t listlength(const std::string &list);
// Entry n (counted from 1), or empty when the list ends before it.
std::string listentry(const std::string &list, int n);
// The entry as the file to check: its path made absolute against the
// directory the run started in, the match path as written, the name its
// last part.
uploadfile setfile(const std::string &entry);
