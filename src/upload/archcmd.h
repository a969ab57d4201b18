// The archive operations. Each runs one command line of the archiver
// definition i (counted from 1) through the command runner, in the
// directory the operation needs.
#pragma once
#include "run/resultfiles.h"

#include <string>

// Unpacks the upload into the node's work directory, emptied first; a
// definition of ext "executable" gets a plain copy there instead. A
// definition that can do neither ends the run.
void avaa(const std::string &path, int i);
// Packs the node's work directory into the archive path.
void pakkaa(const std::string &path, int i);
// Add the file, or the comment from the file, to the archive: a bare name
// in s_updir, or a path in its own directory.
void addf(const std::string &archive, const std::string &file, int i);
void addcomm(const std::string &archive, const std::string &commentfile, int i);
// Tests the upload in its upload directory updir, showing "checking..." in
// sout first: the test command's exit code, 0 when the definition has no
// test, 127 when the command processor cannot be started.
int checkfile(const std::string &path, int i, const std::string &updir, hostinforec &sout);
