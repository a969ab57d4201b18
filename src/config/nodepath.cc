/*
 * Composes the paths of per-node files and directories, and decides which node numbers are valid.
 * The short forms fill in the board's work directory and the current node at the moment of the
 * call, so both must be set before.
 */
#include "config/nodepath.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/settings.h"
#include "platform/files.h"

// Never cut: a cut path names another file, or none.
std::string joinpath(const std::string &dir, const std::string &name) { return dir + platform::pathsep + name; }

namespace {
// An empty base leaves the bare number: node 5 gives tmpdir/5, and base "arc" gives tmpdir/arc5.
std::string placefile(const std::string &tmpdir, const std::string &base, long long node) {
  return joinpath(tmpdir, base + inttostr(node));
}
} // namespace

std::string nodefile(const std::string &base, long long node) { return placefile(settings.tmpdir, base, node); }

std::string nodefile(const std::string &base) { return nodefile(base, runstate.node); }
std::string workdir(long long node) { return workdir(workplace{settings.tmpdir, node}); }
std::string archdir(long long node) { return archdir(workplace{settings.tmpdir, node}); }
workplace boardplace() { return {settings.tmpdir, runstate.node}; }
std::string workdir(const workplace &w) { return placefile(w.tmpdir, "", w.node); }
std::string archdir(const workplace &w) { return placefile(w.tmpdir, "arc", w.node); }
std::string tmpfile(const std::string &name) { return joinpath(settings.tmpdir, name); }

int32_t lastboardnode(int32_t nodes) { return nodes >= 1 && nodes <= 250 ? nodes : 250; }

bool isboardnode(long long n, int32_t nodes, int32_t botnode) {
  // With 10 nodes and the bot on 200, 10 and 200 pass but 11 does not; a bot node of 0 admits
  // nothing.
  return (n >= 1 && n <= lastboardnode(nodes)) || (n == botnode && n >= 1 && n <= 250);
}
