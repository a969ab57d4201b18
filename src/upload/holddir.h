// Where the upload is: the upload directory, the caller's hold directory
// on the board (where the file may be a link), and the spelling on disk.
#pragma once
#include "upload/upload.h"

#include <string>

// The single upload: in s_updir, or with -d in the caller's hold directory,
// where a short file is a link to the real one.
uploadfile getfiles();
// The refusal of a file that is no upload to check: a description file
// (an upload of that name would be rewritten as descriptions, and moved
// over another area's), or a name holding a line end or Ctrl-Z (its line
// in descript.ion would become another file's description, and sout
// would gain lines). Empty for any other name.
std::string refusename(const std::string &name);
// The same for an upload as the board named it (argument or list entry,
// received) and its bare name: a name longer than 255 bytes is refused
// too, never cut to the name of another file.
std::string refusereceived(const std::string &received, const std::string &name);
// The caller's hold directory: the second word of the first non-empty line
// of bbsdir/filedirn.NNN; ends the process when that file is missing.
std::string gethold();
// The path as it is spelled on disk: the path exactly as given when that
// exists, else its lower-cased form when that exists, else each part
// looked up in its directory the same way: as given, in lower case, then
// without regard to case (A-Z only). From the
// first part that has no spelling on disk on, the path stays as given.
// So of two names that differ only in case, the one named is the one used.
std::string diskpath(const std::string &path);
