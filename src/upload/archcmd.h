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
#include "run/resultfiles.h"

#include <string>

// Every command may run runlimit seconds; past that it is ended and its
// step has failed.

// Unpacks the upload into the node's work directory, emptied first; a
// definition of ext "executable" gets a plain copy there instead. A
// definition that can do neither ends the run. The unpack command's
// result as platform::run_program gives it (0 for the copy): the work
// directory may hold unpacklimit MiB, archives unpacked inside it
// included, and the disk under it must not fill up.
int avaa(const std::string &path, int i);
// Unpacks an archive found in the work directory into dir, a new
// directory of its own there; the result as avaa.
int unpackinto(const std::string &path, int i, const std::string &dir);
// Why a program that ended with rc (what, such as "Unpacking it") was
// stopped by one of Kelvra's bounds: past the time limit, past
// unpacklimit, the disk full. Empty when it was not.
std::string boundfailure(int rc, const std::string &what);
// Why the files an unpack left (rc from avaa or unpackinto, what the
// step) may not be all the archive holds: a bound of boundfailure, the
// archiver not started or ended by a signal. Empty when they are all
// there; any other exit code is the archiver's own affair.
std::string unpackfailure(int rc, const std::string &what);
// The same for the unpack of archive by definition i, where any other
// non-zero exit is judged by the archive's test: archivers exit non-zero
// on a mere warning, so an archive that passes its test is whole, one
// that fails it or has no test gives "what: the archiver exited with
// code N." (a password-protected ZIP unpacks to nothing at all).
std::string unpackfailure(int rc, const std::string &what, const std::string &archive, int i);
// Packs the node's work directory into the archive path.
void pakkaa(const std::string &path, int i);
// Add the file, or the comment from the file, to the archive: a bare name
// in s_updir, or a path. The file is added under its bare name.
void addf(const std::string &archive, const std::string &file, int i);
void addcomm(const std::string &archive, const std::string &commentfile, int i);
// Both, one after the other on one working copy, tested once before it
// takes the upload's place; a null file leaves its step out. A step that
// exits non-zero leaves the upload as it was when the definition has no
// test to judge the copy by.
void addboth(const std::string &archive, const std::string *file, const std::string *commentfile, int i);
// Tests the upload, showing "checking..." in sout first: the test
// command's exit code, 0 when the definition has no test, 127 when the
// command processor cannot be started, platform::timedout past the limit.
int checkfile(const std::string &path, int i, hostinforec &sout);

// "what ran past the time limit of N seconds.", for the letters and lines
// that say why a step failed.
std::string pastlimit(const std::string &what);

// The node's archive directory, emptied, and the plain name in it of an
// archive of definition i; clearstage empties the directory again (it
// stays for the next step).
std::string freshstage(int i);
void clearstage();
// Whether an archive an archiver made or changed there is there and
// passes the test of definition i (where it has one).
bool provesgood(const std::string &staged, int i);
