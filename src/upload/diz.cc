/*
 * Picks one description file from an unpacked tree, refuses it by size and then by content, and
 * flattens the rest to a single line. A refused file and an absent one both give an empty string.
 */
#include "upload/diz.h"
#include "base/diskname.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/nodepath.h"
#include "platform/files.h"
#include "records/descfile.h"

namespace {
constexpr int64_t dizlimit = 10 * 1024;

// A NUL byte, or more than a tenth of control bytes other than the line
// ends, tabs and the end-of-file mark: not text.
bool mostlybinary(const std::string &bytes) {
  size_t control = 0;
  for (unsigned char c : bytes) {
    if (c == 0) return true;
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1a) || c == 0x7f) ++control;
  }
  // Exactly a tenth still passes: of 100 bytes, 10 control bytes are accepted and 11 are not.
  // Empty input gives 0 > 0, so it counts as text.
  return control * 10 > bytes.size();
}

std::string trimmed(const std::string &s) {
  size_t a = s.find_first_not_of(' '), z = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, z - a + 1);
}
} // namespace

std::string readdiz(const std::string &dir) {
  std::string name = findnocase(dir, "file_id.diz", entrykind::plain);
  if (name.empty()) name = findnocase(dir, "desc.sdi", entrykind::plain);
  if (name.empty()) return {};
  std::string path = joinpath(dir, name);
  if (platform::stat_path(path).size > dizlimit) {
    dbg("** dbg: " + name + " is larger than 10 KiB, not taken.");
    return {};
  }
  std::string bytes = platform::read_whole(path).substr(0, dizlimit);
  if (mostlybinary(bytes)) {
    dbg("** dbg: " + name + " is not text, not taken.");
    return {};
  }
  std::string text;
  for (std::string line : textlines(bytes, std::string::npos)) {
    // Without the cast, bytes above 127 would be negative where char is signed, and would be
    // blanked as control bytes.
    for (char &c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    line = trimmed(line);
    if (line.empty()) continue;
    if (!text.empty()) text += ' ';
    text += line;
  }
  // The cut may fall right after a joining blank, hence the second trim.
  return trimmed(cut(text, desctextwidth));
}
