/*
 * Defines the process-wide upload state; of these variables only pipeline_done is atomic.
 */
#include "upload/uploadstate.h"

std::string filepath;
std::string filename;
std::string matchpath;
int archnum = 0;
bool is_picture = false;
int32_t scan_rc = 0;
int32_t file_index = 0, max_files = 0;
std::atomic<bool> pipeline_done{false};
