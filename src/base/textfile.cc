#include "base/textfile.h"
#include "base/replacefile.h"
#include "base/strutil.h"
#include "platform/files.h"

std::vector<std::string> textlines(const std::string &content, size_t width) {
  std::vector<std::string> lines;
  std::string cur;
  bool open = false;
  for (size_t i = 0; i < content.size(); ++i) {
    char c = content[i];
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n') {
      lines.push_back(cut(cur, width));
      cur.clear();
      open = false;
      if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
      continue;
    }
    cur += c;
    open = true;
  }
  if (open) lines.push_back(cut(cur, width));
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
  if (!platform::read_if_readable(path, now, true) || now != data) replacefile(path, data);
}
