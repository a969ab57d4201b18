// A board set up from the example configuration for end-to-end upload
// checks: real archivers, the example's clamscan line with a one-line
// EICAR database, and a
// stand-in for the board's letter-posting tool that records its arguments.
#pragma once
#include "support/board.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The value with every ' written for use inside single quotes.
std::string sq(const std::string &value);

// What a run cost, as a sysop would see it: wall time and the peak memory
// of its largest process (kelvra or a program it started).
struct runfigures {
  double seconds = 0;
  long maxrss_kb = 0;
};

class pipelineboard {
public:
  tempboard b;
  // Kelvra's standard input stays open after the input was written, as a
  // board's script may leave it.
  bool holdinput = false;
  pipelineboard();

  void set(const std::string &key, const std::string &value); // first "key=" line
  void set_list(const std::string &section, const std::vector<std::string> &entries);
  void set_item(const std::string &section, int n, const std::string &entry);
  // Replaces the scanner by a shell script with this body; %f is its argument.
  void scanner_script(const std::string &body);
  std::string rooted(const std::string &value) const; // "@ROOT@" becomes the board's root

  // Runs "kelvra 5 name sconf=... extra..." in the board's root.
  runresult upload(const std::string &name, const std::vector<std::string> &extra = {},
                   const std::string &input = "");
  runresult kelvra(const std::vector<std::string> &args, const std::string &input = "");
  // As upload, with no input, measured; figures of the run in fig.
  runresult upload_measured(const std::string &name, runfigures &fig);
  std::string writeconfig(); // the path of the configuration written

  // Runs the uploads (node, name) at the same moment, each with a sin of
  // its node; the configuration is written once before. A name with a
  // directory is checked in that directory.
  std::vector<runresult> uploads_at_once(const std::vector<std::pair<int, std::string>> &uploads);

  std::vector<std::string> sout(int node = 5) const; // the four lines of sout5
  std::string srun() const;                  // the line of srun5
  std::vector<std::string> messages() const; // texts of node 5's message file
  std::vector<std::string> posted() const;   // "area|user|letter" per delivery

  using filelist = std::vector<std::pair<std::string, std::string>>; // name, content
  void make_zip(const std::string &rel, const filelist &files);
  // An archive made by the real tool of the format: "zip", "7z", "arj" or
  // "lzh", or built as RAR does ("rar", stored); names may hold directories.
  void make_archive(const std::string &rel, const std::string &format, const filelist &files);
  void damage(const std::string &rel); // flips bytes in the middle of the file
  std::string sh(const std::string &command) const; // output of a shell command in the root

private:
  std::string cfg_;
};

} // namespace testsupport
