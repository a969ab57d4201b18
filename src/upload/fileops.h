// Copies and moves of uploads. They carry the file's descript.ion line
// along, and the destination is only ever replaced by a complete copy.
#pragma once
#include "platform/files.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

void copy(const std::string &src, const std::string &dst);
// A copy without its description.
void copy2(const std::string &src, const std::string &dst);
// The bytes alone, as copy2 copies them, without its debug line and
// without waiting for the device: for Kelvra's own working copies.
void workcopy(const std::string &src, const std::string &dst);
// The source is removed only once the destination holds all its bytes.
// A move never replaces another file: when dst's name is taken in its
// directory (without regard to case, as the board's lists see names), the
// file gets a free one (freename). The path it landed at, under which its
// description is filed.
std::string move(const std::string &src, const std::string &dst);
// The file's bytes on the device (a failure ends in the crash handler):
// flushed, unless it is the regular file this run flushed or moved last
// and stands as it stood then (same inode, size, modification and change
// time). What lstat found there before.
platform::fileinfo keepupload(const std::string &path);
// Why src cannot be moved into dir, as a sentence, or empty when it can
// be tried: dir is missing or no directory, this user cannot add files to
// it (read-only, immutable, its mode), or its disk has no room for the
// file and its description.
std::string cannotmoveinto(const std::string &src, const std::string &dir);
// Name n (from 1) to try for a file whose name is taken: a number ends the
// name before its extension. A name of 8 characters or fewer before the
// extension stays within 8, the number taking the place of its last
// characters, as file lists made for 8.3 names expect (GAMENAME.ZIP,
// GAMENAM1.ZIP ... GAMENA10.ZIP; GAME.ZIP, GAME1.ZIP); no name grows past
// 255 bytes.
std::string freename(const std::string &name, int n);
// Whether dir holds an entry of that name without regard to case.
bool nametaken(const std::string &dir, const std::string &name);
// dst replaced by src in one step, src gone: a rename, or across file
// systems a complete copy put in place. dst keeps its permissions; no
// description moves.
void replacewith(const std::string &dst, const std::string &src);
// replacewith in two halves, for a src that is read meanwhile (tested): at
// the start src gets dst's permissions and goes to the device on a thread
// of its own; finish waits for that and puts src in dst's place. Given up
// (not finished), src stays where it is.
class replacing {
public:
  replacing(const std::string &dst, const std::string &src);
  ~replacing(); // waits for the flush
  replacing(const replacing &) = delete;
  replacing &operator=(const replacing &) = delete;
  void finish();

private:
  std::string dst_, src_;
  std::atomic<bool> flushed_{false};
  std::thread t_;
};
// src put at dst only where no file of that name is, src gone: false when
// one is, and then nothing has changed but what beforeplaced did. No
// description moves; beforeplaced runs just before the file takes the
// name, once it can (a copy is whole).
bool placenew(const std::string &src, const std::string &dst, const std::function<void()> &beforeplaced = {});
