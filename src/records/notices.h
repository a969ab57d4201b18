// The letters to the SysOp (and for a virus to the user) about a rejected
// upload, written into tmpdir and posted by the board's found-cmdline tool.
#pragma once
#include "run/runcmd.h"

#include <string>
#include <vector>

// What a letter says beyond its template, each in lines of its own after
// the line that says what was uploaded.
struct noticedetail {
  std::string reason;             // why the upload was held back
  std::vector<std::string> found; // what the virus scanner reported
  // Why the upload could not be moved into the letter's directory, and
  // where it stays instead; the letter says so in place of the move.
  std::string notmoved, where;
  // The file's line of descript.ion, which leaves the upload directory
  // with it: the SysOp's letter keeps it.
  std::string description;
};

// Each letter reports the file of the bare name file.
// vfound- to found-user and vusrmsg- to the uploader (not in list mode);
// for an upload that could not be moved the uploader's letter is Kelvra's
// own, which says so, not the configured one.
void notifyvirus(const std::string &file, const noticedetail &d = {});
// smove- to found-user: an archive of unknown format.
void notifyunknown(const std::string &file, const noticedetail &d = {});
// scorr- to found-user: an archive that failed its test, or one held back
// as corrupt for the reason the detail gives.
void notifycorrupt(const std::string &file, const noticedetail &d = {});
// sconv- to found-user: an upload that conv= did not convert, since the
// archive of format the packer made lacks what the detail says.
void notifyconversion(const std::string &file, const std::string &format, const noticedetail &d);
// The scanner's findings as one line: the first ones joined by "; ", and
// how many more there are.
std::string foundtext(const std::vector<std::string> &found);
// udupe- to the uploader (not in list mode): the file is on the board
// already, at where (area/name).
void notifydupe(const std::string &file, const std::string &where);
// slater- to found-user, once for an outage: uploads cannot be checked
// now (why), waiting uploads wait in the hold queue, first the file.
void notifylater(const std::string &file, const std::string &why, size_t waiting);
// srescan- to found-user: what the re-scan found, its lines as given
// (each shown as letters show what a caller chose, and cut to the width).
void notifyrescan(const std::vector<std::string> &lines);
// bbsdir + "/" + found-cmdline with %f, %u and %a filled in; it runs in
// bbsdir.
cmdline noticecmd(const std::string &letter, const std::string &recipient);
