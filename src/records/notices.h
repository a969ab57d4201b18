// The letters to the SysOp (and for a virus to the user) about a rejected
// upload, written into tmpdir and posted by the board's found-cmdline tool.
#pragma once
#include <string>

// vfound- to found-user and vusrmsg- to the uploader (not in list mode).
void notifyvirus();
// smove- to found-user: an archive of unknown format.
void notifyunknown();
// scorr- to found-user: an archive that failed its test.
void notifycorrupt();
// bbsdir + "/" + found-cmdline with %f, %u and %a filled in (shell-quoted).
std::string noticecmd(const std::string &letter, const std::string &recipient);
