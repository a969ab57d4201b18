// The one way a file is replaced: the new content goes into a file beside
// it, under a name no other run and no upload has, and is renamed over
// the old one only when it is complete. A reader (the board's script, the
// board, another node) sees the old file or the new one, never an empty
// or half-written one, and a failure leaves the old file as it was.
#pragma once
#include "platform/files.h"

#include <new>
#include <string>

class replacement {
public:
  // Creates the new file beside path; a failure ends in the crash handler.
  explicit replacement(const std::string &path);
  // The same, but where no new file can be made there, made() is false
  // and the replacement must not be used.
  replacement(const std::string &path, std::nothrow_t);
  bool made() const { return f_.open(); }
  // Removes the new file unless it was put in place.
  ~replacement();
  replacement(const replacement &) = delete;
  replacement &operator=(const replacement &) = delete;

  // False when not every byte was written (a full disk, a size limit).
  bool write(const char *data, size_t n);
  // The rest of in written to the new file.
  platform::copyfault copyfrom(platform::filehandle &in);
  // Flushes the new file (durable, or where the file system does not write
  // a renamed file's data before the rename: to the device as well), gives
  // it the permissions of the file it replaces and renames it into place.
  // Any failure removes it and ends in the crash handler.
  void commit(bool durable);
  // Flushes the new file now where commit(false) would flush it, so that
  // commit later only names it and renames it (nothing may be written
  // between). False when some of it may not be stored.
  bool ready();
  // Finds out now whether commit flushes first (it looks at the file
  // system): for a replacement made before a lock that other runs wait
  // for, so that it is not done under the lock.
  void knowflush() { flushes(); }
  // The same without any flush, for Kelvra's own working copies in its
  // work directory: nothing reads them after a power cut (the next run
  // sweeps them), and what they become is flushed before it takes an
  // upload's place.
  void commitworking();
  // The same without any flush: where the file system swaps two names in
  // one step, the new file takes the old one's name that way and the old
  // one is removed. For the result files, rewritten several times a run: a
  // reader still sees the old file or the new one. A power cut may leave
  // either, or the file empty or with NUL bytes in place of its text (its
  // data is not ordered before the swap on any file system): a flush at
  // every rewrite costs more than anything that reads them after a cut
  // needs (see lastrunended in run/resultfiles.cc).
  void commitswap();
  // The same as commit, but only where no file of that name is: false when one is,
  // and then the new file is removed and the other left as it is. The new
  // file has no other name at any moment after it has this one.
  bool commitnew(bool durable);
  // Removes the new file and ends in the crash handler with code.
  [[noreturn]] void fail(int code);

private:
  bool settle(bool durable);
  bool flushes(); // whether commit(false) flushes the new file
  void put(bool flush); // settled (flushed as asked), then renamed into place
  std::string path_, tmp_; // tmp_ is empty while the new file has no name
  platform::filehandle f_;
  bool done_ = false;
  int flushes_ = -1;                 // flushes(), once asked
  bool synced_ = false;              // flushed by ready()
  int64_t written_ = 0, sent_ = 0;   // bytes written; of them sent to the device
};

// path replaced by data in one step.
void replacefile(const std::string &path, const std::string &data, bool durable = false);
// The same by replacement::commitswap, for a file rewritten several times
// a run: the old content is kept beside it under a dot name and, once no
// reader has it open, written over with the next content and swapped in.
// Where no file beside it can take the content (a full disk), the file is
// written over in place.
void swapinfile(const std::string &path, const std::string &data);

// Removes the new files that runs killed before their commit left in dir:
// those of processes that no longer exist. Those of live runs stay.
void removestaletemps(const std::string &dir);
