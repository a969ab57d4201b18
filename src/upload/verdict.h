// What a stage of the upload check decided, and the one place a decision
// becomes the verdict the board, the caller and the SysOp see.
#pragma once
#include "records/descfile.h"
#include "records/notices.h"
#include "upload/upload.h"

#include <string>

// The letter a verdict posts.
enum class notice { none, virus, unknown, corrupt, dupe };

// A stage that decided nothing returns a verdict with an empty word, and
// the check goes on.
struct verdict {
  std::string word;     // the verdict log's word: passed, virus, dupe, corrupt, noarch, refused, later
  std::string line;     // the console line that opens it
  std::string result;   // sout line 2
  bool setsdetail = false;
  std::string detail;   // sout line 3 when setsdetail; else it keeps its value
  std::string tocaller; // the caller's node message
  std::string note;     // added to the file's description when addfaildesc is on
  std::string dir;      // where the file goes; empty: it stays
  // The line when dir cannot take the file; empty for the usual one.
  std::string staysline;
  notice letter = notice::none;
  noticedetail said;     // what the letter says beyond its template
  std::string dupewhere; // for the duplicate's letter: area/name
  bool ends = false;     // a rejection: the run ends with it, a list's too
  // Not checked now (said.reason says why): the file waits in the hold
  // queue, and the outage's one letter tells the SysOp.
  bool queues = false;
};

bool decided(const verdict &v);

// The verdicts a stage may give, for the file as the stage leaves it.
verdict refusedverdict(const uploadfile &f);
verdict unknownverdict();
// Held back as corrupt: line on the console, reason (when there is one)
// in the SysOp's letter with what the scanner reported.
verdict corruptverdict(const uploadfile &f, const std::string &line, const std::string &reason);
verdict virusverdict(const uploadfile &f);
// where: area/name of the file the board has.
verdict dupeverdict(const uploadfile &f, const std::string &where);
verdict passedverdict(const uploadfile &f);
// Not checked now, for a reason that goes away (the scanner does not
// answer, the work directory is full): the file stays as it came and
// waits in the hold queue. A list goes on with its next file.
verdict laterverdict(const uploadfile &f, const std::string &why);

// Gives the verdict on f: a wait for Enter (the wait option, for a verdict
// that does not end the run), the console line, the caller's message, the
// failure note in the description, the move (the file stays where the
// directory cannot take it, and the letter says so), sout (a rejection's
// also before the caller's message), the letter and the verdict log, as
// one step a stop waits for. A rejection then ends the run. The file as it
// is where it ended.
uploadfile giveverdict(uploadrun &run, const uploadfile &f, const verdict &v);
// The verdict into sout, its file where it ends: when it is the run's last
// file's, a stop or a failure from now on leaves it for the script.
void publishverdict(uploadrun &run, const verdict &v);
// conv='s verdict: the console line, a fresh sout, the caller's message,
// the end of the run. Nothing is moved, posted or logged.
[[noreturn]] void giveconversion(const verdict &v);

// Sends text to the caller when the caller asked for node messages.
void tellcaller(const std::string &text);
descrec adddesctext(descrec d, const std::string &text);
