// Plain directory operations on absolute paths. None changes the process's
// current directory: threads and children rely on it staying put.
#pragma once
#include <string>

// Makes the directory and every missing parent; what exists is kept.
void mkdir(const std::string &path);
// Removes the directory with everything below it, deepest first, however
// deep and long its paths; a link is removed as a file and never followed.
// Stops at the first directory that cannot be removed.
void removetree(const std::string &dir);
// The node's working directories are kept from step to step and run to
// run, emptied, since making and removing a directory costs the disk more
// than emptying it. emptydir leaves dir an empty real directory this
// process can write (made with its parents when missing; whatever stood
// there instead, or a directory it cannot write, removed first); cleardir
// empties it when it is one.
void emptydir(const std::string &dir);
void cleardir(const std::string &dir);
void forcedelete(const std::string &path);
