// The board's node status file bbbsnode in tmpdir: one 88-byte record per
// node, node n at (n - 1) * 88, trailing bytes belonging to no node.
//
//   0  2  board data          8  1  minute of our update   12 46  user name
//   2  1  cleared by us       9  1  hour of our update     58 30  second name
//   3  1  status code        10  2  cleared by us
//   4  2  speed, 0 is local   6  2  board data
//
// The board writes the file while we run and takes no lock. A log-in or a
// log-out therefore writes only the bot's own record, in place; every other
// byte, and the file's length, stay as the board left them.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

constexpr size_t noderecsize = 88;

struct nodeinforec {
  std::string username; // the name field up to its first zero byte
  std::string status;   // "available" ... "telnet", "-" for any other code
  std::string speed;    // decimal, "local" for 0
};

std::string nodestatuspath();
// One record's 88 bytes decoded (fewer are taken as zero-padded).
nodeinforec decodenoderec(const std::string &rec);

// A node without a record reads as an all-zero one. A missing file ends
// the program with a message (see the operations).
nodeinforec nodeinfo(long long node);
bool nodeactive(long long node); // status code 1 to 10
// The number of whole records; a missing file is a run-time error.
long long nodecount();
// The bot's record of node: [suser] name, speed and the time, with the
// status code [suser] mode, or 0 for the log-out. A node without a record
// changes nothing.
void nodelogin(long long node);
void nodelogout(long long node);
// Every whole record, node 1 first, from one reading of the file, so the
// table shows one moment of the board. A missing file ends the program
// with a message.
std::vector<nodeinforec> nodetable();

