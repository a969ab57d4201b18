// The index of the board's files the duplicate check looks uploads up in:
// every file of every area of filedirg.000 and of the upload directory,
// by directory, name, size, modification time and SHA-256, in an SQLite
// database (dupedb=). Many runs use it at once: it is kept in WAL mode,
// so a lookup never waits for a writer, and a writer waits its turn (a
// busy timeout) instead of failing.
//
// The index is never trusted where it cannot be: a database that is
// missing, or that was never walked to its end, is built before it
// answers; one SQLite finds damaged is moved aside (a line says where)
// and built anew. A file the index names is looked at before it counts,
// so a file that went or changed since it was indexed duplicates nothing.
#pragma once
#include "records/filehash.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The index file: dupedb=, by default beside kelvra.cfg in bbsdir.
std::string dupedbpath();

struct walkfigures {
  int64_t files = 0;   // files of the areas looked at
  int64_t hashed = 0;  // of them new or changed, so read and hashed
  int64_t dropped = 0; // entries of files that went
  int64_t bytes = 0;   // bytes hashed
  int64_t unreadable = 0; // files or areas that could not be read
};
// Called after every file; the caller decides how often to show it.
using walkprogress = std::function<void(const walkfigures &)>;
// Asked between two files; true ends the walk there (what is done stays).
using walkstop = std::function<bool()>;

// Brings the index up to date: walks the areas, hashes only the files that
// are new or whose size or modification time changed, drops the entries of
// files and areas that went. One walk at a time: a second waits for the
// first and then finds little to do. False, with a line saying why, when
// the index cannot be opened or written.
bool updateindex(walkfigures &fig, const walkprogress &progress = {}, const walkstop &stop = {});

// What an upload is looked up by, and how it is filed when it duplicates
// nothing.
struct dupequery {
  bool bycontent = false, byname = false;
  filehash received; // the bytes as received
  filehash stored;   // the file as it stays on the board (after the add step)
  std::string path;  // where it stays
  std::string name;  // its name as the board shows it
};
// A file of the board that an upload duplicates.
struct dupefile {
  std::string area; // the area's name in filedirg.000, else its directory's last part
  std::string name; // as spelled on disk
  std::string path;
  bool bycontent = false; // same bytes; otherwise the same name
};

// An upload's way through the duplicate check.
struct dupestate {
  filehash received;   // its bytes as received, before any step changed them
  bool found = false;  // it duplicates of
  dupefile of;
  std::string filed;   // the path it was filed in the index under, if it was
};

// Looks the upload up: the same size and hash as a file of the board (or
// as the bytes such a file was received as), or the same name without
// regard to case (A-Z), the upload itself never counting. When it
// duplicates nothing it is filed under its path in the same turn, so two
// runs with the same new file cannot both find nothing. An index that is
// not complete is built first. False, with a line saying why, when no
// answer could be had; found tells whether there was a duplicate.
bool lookupandfile(const dupequery &q, bool &found, dupefile &dupe);
// The entry filed under from now names the file at to, where the upload
// was moved after it was filed.
void refile(const std::string &from, const std::string &to);

// The re-scan's part of the index. Each file also has when the index first
// saw it (an upload when its check filed it, another file when a walk
// found it) and the signatures it was last found clean with, cleared when
// a walk finds it changed. An index made before these columns gets them on
// its first use here, every file then first seen at that moment.

// A file of the board the re-scan looks at.
struct indexedfile {
  std::string area; // as dupefile's
  std::string dir;  // its real directory
  std::string name;
  int64_t size = 0, mtime_ns = 0;
  int64_t firstseen = 0; // seconds since 1970
  bool checked = false;  // filed by the upload check that passed it
};
// The files first seen at or after since that are not known clean with
// sig, in the order of their directories and names. False, with a line
// saying why, when the index cannot be read.
bool rescanfiles(int64_t since, const std::string &sig, std::vector<indexedfile> &files);
// The files, as they were listed (same size and time), are clean with sig.
bool markclean(const std::vector<indexedfile> &files, const std::string &sig);
// The entry of a file that left its area (moved to found-dir) goes.
void dropfile(const indexedfile &f);
// The signatures of the last re-scan that ran to its end; empty for none.
std::string lastrescan();
bool setlastrescan(const std::string &sig);
