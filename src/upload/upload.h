// The upload being checked, and the run that checks it: values the
// pipeline's stages pass on, nothing process-wide.
#pragma once
#include "platform/files.h"
#include "platform/threads.h"
#include "records/fileindex.h"
#include "run/resultfiles.h"

#include <cstdint>
#include <string>
#include <vector>

struct uploadfile {
  std::string path;      // where the file really is
  std::string name;      // its bare name
  std::string received;  // the name the board gave: argument or list entry
  int64_t size = 0;      // in bytes, when the check began
  // The file at path as the check took it (and as its own changes left
  // it): only that file may pass or be moved.
  platform::fileinfo held;
  // What the move rules are matched against: lower case in single mode, as
  // written in list mode.
  std::string matchpath;
  // Why the file is not Kelvra's to touch (one line), or empty.
  std::string refused;
  int archnum = 0;       // archiver definition, narch + 1 for none
  bool is_picture = false;
  int32_t scan_rc = 0;
  std::vector<std::string> found; // what the scanner reported
  std::string diz;       // an archive's own description, read before its unpacked files go
  dupestate dupe;        // the duplicate check (dupecheck=)
};

struct uploadrun {
  soutrecord sout;      // a line keeps its value across the files of a list
  int32_t file_index = 0, max_files = 0;
  int32_t judged = 0;    // files of this run that got a verdict
  // Empties the node's work directory once the scan is done, beside the
  // steps that follow (they use only the archive directory).
  platform::worker clearing;
};
