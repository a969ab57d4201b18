// Every per-node name is built here: tmpdir, the separator, a base name and
// the node number in decimal.
#pragma once
#include <cstdint>
#include <string>

std::string nodefile(const std::string &base, long long node); // tmpdir/sout5
std::string nodefile(const std::string &base);                 // for runstate.node
std::string workdir(long long node);                           // tmpdir/5
// Where the archivers of a node work on an archive, apart from the files
// unpacked for the scan.
std::string archdir(long long node);                           // tmpdir/arc5
std::string tmpfile(const std::string &name);                  // tmpdir/name
// Where the archivers and the scanner work on an upload: a work directory
// and the node whose directories in it they use. A run's own is its
// board's; checkcfg tries them in a scratch directory, which leaves the
// board as it was.
struct workplace {
  std::string tmpdir;
  long long node = 0;
  bool showoutput = true; // the programs' own output is shown, as a run shows it
};
workplace boardplace();                                        // settings.tmpdir, runstate.node
std::string workdir(const workplace &w);                       // tmpdir/5
std::string archdir(const workplace &w);                       // tmpdir/arc5
// dir joined with name by the separator.
std::string joinpath(const std::string &dir, const std::string &name);

// The last node of a board of nodes= nodes: nodes itself within 1 to 250,
// else 250 (a board that did not say, or said too much).
int32_t lastboardnode(int32_t nodes);
// Whether n is a node a message or a console may be for: 1 to the last
// node, or the bot's own node (1 to 250) wherever it lies.
bool isboardnode(long long n, int32_t nodes, int32_t botnode);
