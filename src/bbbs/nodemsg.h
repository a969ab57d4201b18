// The board's node message files bbbsmsg.N in tmpdir: 84-byte records of
// from node (16 bits), filter (16 bits, 49 for text) and an 80-byte text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t nodemsgsize_rec = 84;
constexpr size_t nodemsgtextwidth = 80;

struct nodemsgrec {
  uint16_t fromnode = 0;
  uint16_t filter = 0;
  std::string text; // only for filter 49
};

std::string nodemsgpath(long long node);
// From the bot's own node ([suser] node=).
void sendnodemsg(long long tonode, const std::string &text);
void sendnodemsgfrom(long long fromnode, long long tonode, const std::string &text);
int64_t nodemsgsize(long long node);
std::vector<nodemsgrec> readnodemsgs(long long node, int64_t size);
void clearnodemsgs(long long node);
