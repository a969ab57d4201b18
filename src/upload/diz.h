// The description an uploaded archive carries for itself: FILE_ID.DIZ (or
// DESC.SDI) at the top of the archive, as the upload processors of boards
// import it into the file list.
#pragma once
#include <string>

// The description in the top level of the unpacked tree dir: FILE_ID.DIZ in
// any case, else DESC.SDI, read only when it is a regular file there (a
// link is never followed). Its lines joined by one blank, every control
// byte turned into a blank, blanks at both ends dropped, cut to the width
// of a description; bytes of the board's code pages stay as they are. Empty
// when there is none, when it is larger than 10 KiB or mostly binary (with
// a debug line), or when nothing is left of it.
std::string readdiz(const std::string &dir);
