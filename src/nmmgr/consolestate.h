// What the console and its two threads share: the state flags, the
// watcher's state request and the messages the receiver hands over.
#pragma once
#include "bbbs/nodemsg.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Entries of one hand-over. A batch of more records is handed over in
// several, shown one after the other without a prompt between them.
constexpr size_t handoversize = 43;

enum class staterequest : uint8_t { none, disable, enable };

struct consolestate {
  long long node = 0; // the console node
  std::atomic<bool> enabled{true};
  std::atomic<bool> automode{false};
  // Posted by the watcher, taken by the console; the last one counts.
  std::atomic<staterequest> request{staterequest::none};

  // Messages taken from the file and not shown yet. The receiver fills
  // waiting and moves the next entries into batch; newmsgs tells the
  // console that batch is there, and more that the same batch goes on.
  std::mutex m;
  std::deque<nodemsgrec> waiting;
  std::vector<nodemsgrec> batch;
  bool more = false;
  std::atomic<bool> newmsgs{false};
  bool continuing = false; // console only: an earlier part was shown
  // The receiver is between taking records from the file and keeping
  // them here.
  std::atomic<bool> receiving{false};
  // The receiver's journals of records taken: they stay until every record
  // in them is shown or put back, so a kill loses none (the next console
  // hands them on again).
  std::vector<std::string> journals;

  // A program started by the operator runs, or has just ended (at
  // platform::millis() commandended): Ctrl-C is meant for it.
  std::atomic<bool> commandrunning{false};
  std::atomic<uint32_t> commandended{0};

  // Passes of each thread, so that a caller can wait for one.
  std::atomic<uint32_t> receiverpasses{0}, watcherpasses{0};
};

// A record taken from the file, kept for showing: text records only.
void keeprecord(consolestate &s, const nodemsgrec &rec);
// Moves the next entries into batch when the console has shown the last;
// true while records are still waiting for a hand-over.
bool handover(consolestate &s);
// Whether every record taken is shown: nothing waits, no batch is out.
bool holdsnone(consolestate &s);
// The journals removed once the records they held are safe: shown, or
// put back into the node's file.
void releasejournals(consolestate &s);
// Everything taken and not shown, in order; the state holds none after.
std::vector<nodemsgrec> takeheld(consolestate &s);
// The same at a crash, where the threads go on: what the receiver is
// taking at that moment is waited for, but as the failed thread may be
// the receiver or hold the lock, for a second at most each.
std::vector<nodemsgrec> takeheldatcrash(consolestate &s);
