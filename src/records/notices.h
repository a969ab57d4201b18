// The letters to the SysOp (and for a virus to the user) about a rejected
// upload, written into tmpdir and posted by the board's found-cmdline tool.
#pragma once
#include "run/runcmd.h"

#include <string>

// Each letter reports the file of the bare name file.
// vfound- to found-user and vusrmsg- to the uploader (not in list mode).
void notifyvirus(const std::string &file);
// smove- to found-user: an archive of unknown format.
void notifyunknown(const std::string &file);
// scorr- to found-user: an archive that failed its test; or one held back
// as corrupt for the reason given, which the letter says in a line of its
// own.
void notifycorrupt(const std::string &file);
void notifycorrupt(const std::string &file, const std::string &reason);
// udupe- to the uploader (not in list mode): the file is on the board
// already, at where (area/name).
void notifydupe(const std::string &file, const std::string &where);
// bbsdir + "/" + found-cmdline with %f, %u and %a filled in; it runs in
// bbsdir.
cmdline noticecmd(const std::string &letter, const std::string &recipient);
