/*
 * Converts between raw bytes and lines in memory, with the file functions as thin layers over
 * those two conversions. The plain write replaces the file every time, the update compares bytes
 * first.
 */
#include "base/textfile.h"
#include "base/replacefile.h"
#include "base/strutil.h"
#include "platform/files.h"

#include <algorithm>

std::vector<std::string> textlines(const std::string &content, size_t width) {
  std::vector<std::string> lines;
  // Each line taken from the text in one piece: a large file (the
  // configuration) is split at every run's start.
  size_t n = content.size(), start = 0, i = 0;
  for (; i < n; ++i) {
    char c = content[i];
    // The scan stops with i on the Ctrl-Z, so text before it still becomes the last line below.
    if (c == 0x1A) break;
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(content, start, std::min(i - start, width));
    // Without this skip the LF of a CR LF would add an empty line.
    if (c == '\r' && i + 1 < n && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // "a\r\n" leaves i equal to start and gives one line, not two.
  if (i > start) lines.emplace_back(content, start, std::min(i - start, width));
  return lines;
}

std::vector<std::string> readlines(const std::string &path, size_t width) {
  return textlines(platform::read_whole(path), width);
}

std::string crlftext(const std::vector<std::string> &lines) {
  std::string data;
  for (auto &l : lines) data += l + "\r\n";
  return data;
}

void writelines(const std::string &path, const std::vector<std::string> &lines) {
  replacefile(path, crlftext(lines));
}

void updatelines(const std::string &path, const std::vector<std::string> &lines) {
  std::string data = crlftext(lines), now;
  // A failed read counts as a difference.
  if (!platform::read_if_readable(path, now, true) || now != data) replacefile(path, data);
}
