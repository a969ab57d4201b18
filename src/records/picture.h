// GIF and JFIF pictures told by the fixed bytes at the start of the file,
// and their size for the description ("(640x480x256)").
#pragma once
#include <string>

// 1 for a GIF (87a or 89a), 2 for a JFIF JPEG, -1 for anything else.
int pictype(const std::string &path);
// "(" width "x" height "x" colours ")" from a GIF's screen descriptor.
std::string gifinfo(const std::string &path);
// "(" width "x" height "x16M)" from a baseline frame header at the place
// where JFIF encoders write it; the segments are not walked.
std::string jpeginfo(const std::string &path);
