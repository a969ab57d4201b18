// Pictures told by their bytes, not their names: GIF, JPEG (JFIF, and
// Exif as cameras write it) and PNG, with their size and colours for the
// description ("(640x480x256)").
#pragma once
#include <string>

// 1 for a GIF (87a or 89a), 2 for a JFIF JPEG, 3 for an Exif JPEG, 4 for
// a PNG, -1 for anything else.
int pictype(const std::string &path);
// The description of a picture: "(" width "x" height "x" colours ")";
// empty for a file that is none.
std::string picturetext(const std::string &path);
// The same for a GIF, from its screen descriptor.
std::string gifinfo(const std::string &path);
// The same for a JPEG, from its frame header wherever it stands among the
// segments before the image data; colours "16M", "256" for grey.
std::string jpeginfo(const std::string &path);
// The same for a PNG, from its IHDR chunk.
std::string pnginfo(const std::string &path);
