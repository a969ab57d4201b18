// What a packer made, judged against the tree that was scanned: a
// conversion that lost, renamed or changed a file is no conversion.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One entry below a tree's top: its path there ("a/b.txt"), and for a
// regular file its size and the SHA-256 of its bytes.
struct treeentry {
  std::string path;
  bool isdir = false;
  int64_t size = 0;
  std::string digest;
};

// Every directory and regular file below dir, links never followed, in
// the order of their paths. Anything else (a link, a device) is listed as
// a file no packer can carry, with size -1.
std::vector<treeentry> treemanifest(const std::string &dir);
// What packed lacks or has otherwise than scanned, one line each
// ("missing: a/b.txt (12 bytes)", "changed: c.txt", "not scanned: C.TXT");
// empty when the two hold the same names with the same bytes.
std::vector<std::string> treedifferences(const std::vector<treeentry> &scanned, const std::vector<treeentry> &packed);
