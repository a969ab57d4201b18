// The board's node message files bbbsmsg.N in tmpdir: 84-byte records of
// from node (16 bits), filter (16 bits, 49 for text) and an 80-byte text.
#pragma once
#include "platform/files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr size_t nodemsgsize_rec = 84;
constexpr size_t nodemsgtextwidth = 80;
constexpr uint16_t nodemsgtextfilter = 49;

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
// The first size div 84 records of the file; the file stays as it is.
std::vector<nodemsgrec> readnodemsgs(long long node, int64_t size);
void clearnodemsgs(long long node);

// The 84 bytes of a record and a record read back from them.
std::string encodenodemsg(long long fromnode, const std::string &text);
nodemsgrec decodenodemsg(const char *rec);

// The receiving side of one node's file, used by one thread.
//
// The board appends without any lock, so emptying the file in place could
// cut off a record written between the read and the clearing -- unless
// nobody else can open it meanwhile. A poll therefore first takes a write
// lease on the file (granted only while no other process has it open; an
// open by anyone else then waits until it is given back), copies the
// whole records into a journal beside it and cuts the file to nothing in
// place: the file stays the board's, with its inode, owner, group and mode.
// Where no lease can be had (the file is not this user's and the process
// lacks the capability, a file system without leases, or others have kept
// it open for a second), the poll takes the whole file away instead: under
// the lock an empty file with the old one's owner, group and mode is
// renamed over the name, and the old file, kept open under the journal's
// name, is followed for what a board writer that had opened it before
// still writes. It is dropped after a grace period that covers an open
// still under way, and only once no other process holds it open for
// writing.
//
// A journal is removed once its records are handed on; one that a killed
// receiver left is handed on by the next receiver of the node first, so a
// record is handed on twice at worst, never lost.
//
// While a batch is handed on, what the handling itself (the receiving
// thread) sends to the receiver's own node is dropped: an answer to oneself
// is wiped with the batch it answers. Records that other threads or
// processes send meanwhile stay for the next poll.
struct nodemsgtaken {
  platform::filehandle f;
  int64_t done = 0;      // bytes delivered, always whole records
  uint32_t takenat = 0;  // platform::millis() when it was taken
  bool final = false;    // nobody can write into it any more
  std::string journal;   // its name beside the node's file, removed with it
};

struct nodemsgreceiver {
  long long node = 0;
  std::vector<nodemsgtaken> taken;
  bool useleases = true;   // false: rely on the grace period alone
  // false: the file is always taken away under a new name, never emptied
  // in place.
  bool inplace = true;
  uint32_t busysince = 0;  // platform::millis() (odd) since others hold it open
  uint32_t grace_ms = 2000; // a taken file is kept at least this long
  // false: a poll only finishes the files taken before and leaves the
  // node's file to the board (a console that does not take messages now,
  // or one that is about to end).
  bool takenew = true;
  // true: a journal whose records are all handed on stays, named in kept,
  // until the receiver's user has them safe (releasenodemsgs): a user that
  // holds records past the hand-on (the console, until it shows them)
  // loses none to a kill.
  bool keepjournals = false;
  std::vector<std::string> kept;
};

// Taken files kept open at most; beyond it a poll takes nothing new.
constexpr size_t nodemsgmaxtaken = 64;

// Start-up of a receiver. The records waiting in the file and in journals
// left from before are handed on by the polls, like any others.
void startnodemsgreceiver(nodemsgreceiver &r, long long node);
// One poll: every record that arrived since the last poll, in file order,
// is handed to handle (with the debug lines of a batch and of each
// record). Returns the number of records handed on.
size_t pollnodemsgs(nodemsgreceiver &r, const std::function<void(const nodemsgrec &)> &handle);
// The journals kept removed: every record they held is safe elsewhere.
void releasenodemsgs(std::vector<std::string> &kept);
// The end of a receiver: no new file is taken, and what late writers still
// put into the files taken before is handed to handle as it comes, until
// none of them is left or the grace period and a margin beyond it have
// passed; whatever is still held then is given up. Returns the number of
// records handed on.
size_t finishnodemsgs(nodemsgreceiver &r, const std::function<void(const nodemsgrec &)> &handle);
