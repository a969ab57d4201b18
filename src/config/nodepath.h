// Every per-node name is built here: tmpdir, the separator, a base name and
// the node number in decimal.
#pragma once
#include <string>

std::string nodefile(const std::string &base, long long node); // tmpdir/sout5
std::string nodefile(const std::string &base);                 // for runstate.node
std::string workdir(long long node);                           // tmpdir/5
// Where the archivers of a node work on an archive, apart from the files
// unpacked for the scan.
std::string archdir(long long node);                           // tmpdir/arc5
std::string tmpfile(const std::string &name);                  // tmpdir/name
// dir joined with name by the separator.
std::string joinpath(const std::string &dir, const std::string &name);
