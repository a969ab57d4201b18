/*
 * Lists a directory tree as sorted entries with sizes and digests, and compares two such lists by
 * path. The walk is recursive and hashes each regular file; the comparison works on the lists
 * alone, so the trees may be gone by then.
 */
#include "upload/treecompare.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "records/filehash.h"

#include <algorithm>
#include <map>

namespace {
void walk(const std::string &dir, const std::string &below, std::vector<treeentry> &out) {
  for (const platform::direntry &e : platform::list_dir(dir)) {
    treeentry t;
    t.path = below.empty() ? e.name : below + "/" + e.name;
    std::string full = joinpath(dir, e.name);
    if (e.isdir) {
      t.isdir = true;
      out.push_back(t);
      walk(full, t.path, out);
      continue;
    }
    // Size -1 marks what has no usable bytes; a regular file whose hashing fails gets it below
    // too.
    if (e.islink || !e.isreg) {
      t.size = -1;
      out.push_back(t);
      continue;
    }
    filehash h = hashfile(full);
    t.size = h.ok ? h.size : -1;
    t.digest = h.digest;
    out.push_back(t);
  }
}

std::string sizetext(const treeentry &e) {
  if (e.isdir) return " (a directory)";
  return e.size < 0 ? std::string(" (no regular file)") : " (" + inttostr(e.size) + " bytes)";
}
} // namespace

std::vector<treeentry> treemanifest(const std::string &dir) {
  std::vector<treeentry> out;
  walk(dir, "", out);
  // Plain byte order of whole paths: "a.txt" comes before "a/b", as '.' sorts below '/'.
  std::sort(out.begin(), out.end(), [](const treeentry &a, const treeentry &b) { return a.path < b.path; });
  return out;
}

std::vector<std::string> treedifferences(const std::vector<treeentry> &scanned, const std::vector<treeentry> &packed) {
  // Points into packed, which must outlive the map.
  std::map<std::string, const treeentry *> made;
  for (const treeentry &e : packed) made[e.path] = &e;
  std::vector<std::string> lines;
  for (const treeentry &s : scanned) {
    auto m = made.find(s.path);
    if (m == made.end()) {
      lines.push_back("missing: " + s.path + sizetext(s));
      continue;
    }
    const treeentry &p = *m->second;
    // A scanned size of -1 counts as changed even when packed has -1 too: two unread entries prove
    // nothing equal.
    if (s.isdir != p.isdir || s.size < 0 || p.size != s.size || p.digest != s.digest)
      lines.push_back("changed: " + s.path + sizetext(s));
    // What is left after the loop are the names only packed has.
    made.erase(m);
  }
  // A name the scan never saw (a packer that changed a name's case, or
  // added a file of its own) is not what was checked either.
  for (const auto &[path, e] : made) lines.push_back("not scanned: " + path + sizetext(*e));
  return lines;
}
