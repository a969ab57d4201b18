// descript.ion: one line per file, "name text", in the file's directory.
#pragma once
#include "platform/files.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

constexpr size_t desctextwidth = 767;
constexpr const char *descfilename = "descript.ion";

// Whether a bare name is that of a description file, in any case: the
// board's file systems ignored case.
bool isdescfile(const std::string &name);

struct descrec {
  std::string name;
  std::string text; // at most 767 bytes, never a CR or LF
};

// The record of the file at path: the text of the first line naming it.
// A run that asks again of a descript.ion that has not changed since (the
// same file, size and times) is answered without reading it again.
descrec getdesc(const std::string &path);
// getdesc of every name in the directory dir, with one pass over its
// descript.ion: the same records, in the order of names, and the same
// effect on the file (made when missing, made owner-writable).
std::vector<descrec> getdescs(const std::string &dir, const std::vector<std::string> &names);
// Replaces the lines of rec's name by rec's line (none when its text is
// empty), in one pass over the file. A name that holds a blank gets no
// line and leaves the file as it is: a line's name ends at its first
// blank. The record the file held before, as getdesc would have given it.
descrec appenddesc(const std::string &path, const descrec &rec);
// The same with the line change makes of the record the file holds, read
// in the same pass and the same turn of the directory's lock. change is
// also asked, of a guess, whether the file is likely to change.
descrec changedesc(const std::string &path, const std::function<descrec(const descrec &)> &change);
// changedesc with the line as the file holds it: written back, last. Runs
// that do so at once for one directory share a turn: the one whose turn
// it is writes back the lines of the others waiting, who then find theirs
// done.
void writebackdesc(const std::string &path);
// changedesc worked out ahead, on a thread of its own, while the caller
// does other work: the pass over the file and the new content written
// beside it (flushed where a commit would flush it), outside the
// directory's turn. finish, in one short turn, puts it in place when the
// file still stands as it was read; else it makes the change as changedesc
// does. Either way the same content, and the record the file held before.
class descahead {
public:
  descahead(const std::string &path, std::function<descrec(const descrec &)> change);
  ~descahead();
  descahead(const descahead &) = delete;
  descahead &operator=(const descahead &) = delete;
  descrec finish();
  // Waits until the work ahead is done (finish waits too).
  void wait();

private:
  struct work;
  std::string path_;
  std::unique_ptr<work> work_;
  std::thread t_;
};

// The link target after "@l" in the text, up to the next blank.
std::string desclink(const descrec &rec);

// Reads a description file from its start, a line at a time, holding no
// more of it than one block and the line in hand, so that a file of any
// size costs the same memory. Lines end at CR LF, a lone CR or a lone LF;
// what follows the last line end is a line too; a Ctrl-Z ends the
// content. A file that cannot be opened ends in the crash handler; a read
// that fails ends the content early, and error() tells the caller, who
// must not take it for the whole file.
class descreader {
public:
  explicit descreader(const std::string &file);
  // The same on a file opened already, without a word about its size.
  explicit descreader(platform::filehandle f);
  // Moves to the next line; false past the last.
  bool next();
  // The line in hand, without its line end.
  std::string_view line() const { return line_; }
  // The same with its line end when that is CR LF and both lie with the
  // line in one block; else empty.
  std::string_view withend() const {
    return crlf_ ? std::string_view(line_.data(), line_.size() + 2) : std::string_view();
  }
  // The line as a record, its name in lower case and its text cut to the
  // record's width; a line that names no file (empty, starting with a
  // blank, a name over 255 bytes) gives an empty name.
  descrec record() const;
  // Once next() gave false: hands put what follows the content (the
  // Ctrl-Z and everything after it, as it stands), a block at a time.
  void rest(const std::function<void(std::string_view)> &put);
  // The error number of a failed read; 0 when none failed.
  int error() const { return err_; }
  // Where the line in hand starts in the file, when withend() is not
  // empty: its bytes lie there.
  int64_t offset() const { return blockat_ + (line_.data() - block_.data()); }
  // Hands every block to fed as it is read from the file, and tells
  // leaving just before the block in hand is read over.
  void tap(std::function<void(std::string_view)> fed, std::function<void()> leaving = {}) {
    fed_ = std::move(fed);
    leaving_ = std::move(leaving);
  }
  platform::filehandle &handle() { return f_; }

private:
  bool fill();
  platform::filehandle f_;
  std::string block_, held_; // held_: a line that runs across blocks
  size_t pos_ = 0, end_ = 0;
  int64_t blockat_ = 0; // where block_ starts in the file
  int err_ = 0;
  bool skiplf_ = false, ended_ = false, crlf_ = false;
  std::string_view line_;
  std::function<void(std::string_view)> fed_;
  std::function<void()> leaving_;
};
