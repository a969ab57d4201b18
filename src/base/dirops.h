// Plain directory operations on absolute paths. None changes the process's
// current directory: threads and children rely on it staying put.
#pragma once
#include <string>

// Makes the directory and every missing parent; what exists is kept.
void mkdir(const std::string &path);
// Removes the directory with everything below it, deepest first; a link
// is removed as a file and never followed. Stops at the first directory
// that cannot be removed.
void removetree(const std::string &dir);
void forcedelete(const std::string &path);
// Removes every entry of dir that is not a real directory.
void deletefiles(const std::string &dir);
// The first entry of dir that is a real directory.
bool firstsubdir(const std::string &dir, std::string &name);
bool removedir(const std::string &path); // true when the removal failed
