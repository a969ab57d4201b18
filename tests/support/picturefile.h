// Pictures written byte for byte, as their encoders lay them out: GIF,
// JFIF and Exif JPEGs (any segments before the frame header), PNG.
#pragma once
#include <initializer_list>
#include <string>

namespace testsupport::pictures {

std::string bytes(std::initializer_list<int> v);
// Header, logical screen descriptor, global colour table, trailer.
std::string gif(const std::string &version, int w, int h, int packed);
// The layout of a baseline JFIF encoder: start of image, JFIF segment of
// length 16, two quantisation tables of length 67, then the frame header.
std::string jfif(int w, int h);
// A segment: marker, length (its own two bytes with the data), data.
std::string segment(int marker, const std::string &data);
// A frame header of the given marker and components, then a scan and the end.
std::string frame(int marker, int w, int h, int components);
// As a camera writes it: the Exif segment first, holding a thumbnail of
// thumb bytes, then tables and the frame header.
std::string exif(int w, int h, size_t thumb = 0);
// A JFIF whose frame header comes after other segments than the tables
// JFIF encoders write first: a comment, an Exif segment, Huffman tables,
// fill bytes.
std::string latejfif(int w, int h, int sof, int components);
// Signature, IHDR chunk (its CRC not looked at), IEND.
std::string png(unsigned long w, unsigned long h, int depth, int type);

} // namespace testsupport::pictures
