// List mode: a text file with one path a line, ending at the first empty
// line or at the end of the file.
#pragma once
#include <cstdint>
#include <string>

// The number of entries; ends the process when the list is missing.
int32_t p_howmanyfiles(const std::string &list);
// Entry n (counted from 1), or empty when the list ends before it.
std::string p_getnextfile(const std::string &list, int n);
// Makes the entry the current file: filepath and matchpath as written,
// filename the name part of the entry made absolute.
void setfile(const std::string &entry);
