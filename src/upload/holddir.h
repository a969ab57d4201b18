// Where the upload is: the upload directory, the caller's hold directory
// on the board (where the file may be a link), and the spelling on disk.
#pragma once
#include "base/diskname.h" // diskpath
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
// Whether the file lies inside one of the directories where the board's
// files lie (the upload directories and the file areas), once every link
// and ".." on its way is resolved.
bool insideboard(const std::string &path);
// Why what lies at path is not Kelvra's to read: a FIFO, a device, a socket
// or a directory (reading one could wait for ever, or never end). Empty
// for a regular file or none at all.
std::string refusekind(const std::string &path);
// The caller's hold directory: the second word of the first non-empty line
// of bbsdir/filedirn.NNN; ends the process when that file is missing.
std::string gethold();
