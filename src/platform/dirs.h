// Directories and the process's current directory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct direntry {
  std::string name;
  bool isdir = false;  // a real directory (lstat), never a link to one
  bool islink = false;
  bool isreg = false;  // a regular file, links followed
};

// Entries other than "." and "..", in the order of the listing; empty
// when the directory cannot be read. The entry's type comes from the
// listing itself where the file system gives it, so only links and
// entries of unknown type cost a look at the file.
std::vector<direntry> list_dir(const std::string &path);
// The names of the regular files in path, links followed.
std::vector<std::string> list_regular_files(const std::string &path);
// The names of every entry.
std::vector<std::string> list_names(const std::string &path);

bool make_dir(const std::string &path);   // one level; true when made
// Whether this process may add entries to the directory.
bool dir_writable(const std::string &path);
bool remove_dir(const std::string &path); // true when removed
std::string current_dir();
// The path with every link resolved; empty when it does not exist.
std::string real_path(const std::string &path);
bool set_current_dir(const std::string &path);

// The path made absolute against the current directory, with "." and ".."
// resolved by name (links are not consulted).
std::string absolute_path(const std::string &path);

// The bytes everything below the real directory path takes, the tree
// walked without following a link and without a limit on its depth or on
// the length of its paths: each entry counts its size, or the room it
// takes on the disk where that is more. 0 when path is no real directory.
int64_t tree_bytes(const std::string &path);
// Removes the real directory path with everything below it, walked the
// same way, deepest first: a link is removed as a file and never followed.
// Stops at the first directory that cannot be removed; true when nothing
// is left.
bool remove_tree(const std::string &path);
// The same for everything below the real directory path, which stays.
bool empty_tree(const std::string &path);
// Gives this process's user what it needs to read and remove everything
// below the real directory path, walked the same way: directories u+rwx,
// regular files u+r; links and other entries stay as they are. An archive
// may bring directories no one can search and files no one can read.
// True when the whole tree was reached.
bool open_tree(const std::string &path);
// open_tree and tree_bytes in one walk: the bytes of the tree, measured
// as it is opened up; when not all of it was reached, -1 minus the bytes
// of what was.
int64_t open_tree_bytes(const std::string &path);
// The regular files below the real directory path that hold a byte (what
// a virus scanner reads), walked the same way: how many, and how many of
// them lie more than depth directories below path. whole is false when
// some of the tree could not be reached.
struct filecount {
  int64_t files = 0, deeper = 0;
  bool whole = false;
};
filecount count_files(const std::string &path, int depth);

// A regular file of a directory (links followed) as one look at it gives.
struct filestat {
  std::string name;
  int64_t size = 0;
  int64_t mtime_ns = 0;
};
enum class listing { listed, missing, unreadable };
// The regular files of dir with their sizes and times, each looked at
// through the open directory, as find does: walks of many thousand files
// stay quick. A file that goes while it is listed is left out.
listing list_file_stats(const std::string &dir, std::vector<filestat> &files);

} // namespace platform
