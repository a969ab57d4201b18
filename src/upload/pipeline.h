// The upload check: one file, or every file of a list.
#pragma once
#include "records/descfile.h"
#include "upload/upload.h"

#include <string>

// The mode's entry: checks the upload (or the list) and ends the process.
[[noreturn]] void mode_pipeline();
// Number of the first move rule whose extension ends the path, or 0.
int movematch(const std::string &path);
void cleartmp(long long node);
descrec adddesctext(descrec d, const std::string &text);
// Sends text to the caller when the caller asked for node messages.
void tellcaller(const std::string &text);
