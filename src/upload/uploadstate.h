// The state of the upload being processed, shared by the pipeline's stages.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

extern std::string filepath; // full path of the current file
extern std::string filename; // its bare name
extern int archnum;          // archiver definition, narch + 1 for none
extern bool is_picture;
extern int32_t scan_rc;
extern int32_t file_index, max_files;
extern std::atomic<bool> pipeline_done; // ends the watch thread
// The path the move rules are matched against: lower case in single mode,
// as written in list mode. filepath is where the file really is.
extern std::string matchpath;
