// The archive operations. Each runs one command line of the archiver
// definition i (counted from 1) through the command runner.
//
// No archiver ever sees the upload's own name: unzip and 7z read a name
// such as "[a].zip" as a pattern, whatever its quoting, and would work on
// another file. An archive is handed over under a plain name in the node's
// own archive directory (archdir), where its commands run, so no two
// nodes' archivers ever share a directory either. An archive that a
// command changes is a copy there, put in place of the upload afterwards.
#pragma once
#include "config/nodepath.h"
#include "run/resultfiles.h"

#include <string>

// Every command may run runlimit seconds; past that it is ended and its
// step has failed.

// Unpacks the upload into the node's work directory, emptied first; a
// definition of ext "executable" without an unpack line gets a plain copy
// there instead (one with a line is unpacked as the archive it holds). A
// definition that can do neither ends the run. The work directory may
// hold unpacklimit MiB, archives unpacked inside it included, and the disk
// under it must not fill up. What was unpacked is made readable and
// searchable (platform::open_tree) for the scan.
//
// Why the files unpacked may not be all the archive holds, or empty when
// they are: any exit of the unpacker but 0, as unpackfailure says, except
// a warning (1) where 7z lists the archive and every file it lists was
// written (unzip's 1 also covers entries it skipped: an unknown method, a
// wrong password, and those the count finds); or, where 7z can list the
// archive, a volume of an
// archive of several (never whole alone), or fewer files written than it
// lists (an entry under a name the file system refuses, two of one name,
// a file in the way of a directory).
// All of it in the work place w: the run's own on its board by default.
std::string unpackupload(const std::string &path, int i, const workplace &w = boardplace());
// Unpacks an archive found in the work directory into dir, a new
// directory of its own there, the same way.
std::string unpackinto(const std::string &path, int i, const std::string &dir);
// Empties the node's work directory, whatever modes an archive gave what
// it holds: false when something is left (not ours to remove), and then
// no upload may be checked there.
bool emptyworkdir(long long node);
bool emptyworkdir(const workplace &w);
// Whether the node's work directory stands as emptyworkdir leaves it: a
// real directory this process may write, open to its owner, with nothing
// in it.
bool workdirempty(long long node);
bool workdirempty(const workplace &w);
// The same before a check: why no upload may be checked on the node now
// (files of an earlier run are left), or empty when it was emptied.
std::string clearworkdir(long long node);
// Why a program that ended with rc (what, such as "Unpacking it") was
// stopped by one of Kelvra's bounds: past the time limit, past
// unpacklimit, the disk full. Empty when it was not.
std::string boundfailure(int rc, const std::string &what);
// Why a step that ended with rc did not finish its work: a bound of
// boundfailure, the archiver not started, ended by a signal, or any exit
// code but 0. Empty for 0.
std::string unpackfailure(int rc, const std::string &what);
// Whether a reason of unpackfailure's is no fault of the file's: the disk
// under the work directory full, the archiver not started. The check may
// succeed later.
bool cannotchecknow(const std::string &why);
// Packs the node's work directory into the archive path.
void packworkdir(const std::string &path, int i);
// Add the file, or the comment from the file, to the archive: a bare name
// in s_updir, or a path. The file is added under its bare name.
void addfiletoarchive(const std::string &archive, const std::string &file, int i);
void addcommenttoarchive(const std::string &archive, const std::string &commentfile, int i);
// Both, one after the other on one working copy, tested once before it
// takes the upload's place; a null file leaves its step out. A step that
// exits non-zero leaves the upload as it was when the definition has no
// test to judge the copy by.
void addboth(const std::string &archive, const std::string *file, const std::string *commentfile, int i,
             const workplace &w = boardplace());
// Tests the upload, showing "checking..." in sout first: the test
// command's exit code, 0 when the definition has no test, 127 when the
// command processor cannot be started, platform::timedout past the limit.
int checkfile(const std::string &path, int i, soutrecord &sout);
// The test alone, in the work place w: its exit code as checkfile gives it.
int archivetest(const std::string &path, int i, const workplace &w);

// "what ran past the time limit of N seconds.", for the letters and lines
// that say why a step failed.
std::string pastlimit(const std::string &what);

// The node's archive directory, emptied, and the plain name in it of an
// archive of definition i; clearstage empties the directory again (it
// stays for the next step).
std::string freshstage(int i);
void clearstage(const workplace &w = boardplace());
// Whether an archive an archiver made or changed there is there and
// passes the test of definition i (where it has one).
bool provesgood(const std::string &staged, int i, const workplace &w = boardplace());
