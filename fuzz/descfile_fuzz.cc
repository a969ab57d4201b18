// descript.ion on any bytes: a description written for one file is read
// back as written (its control bytes shown as escapes), and every other
// file keeps its description.
#include "base/callertext.h"
#include "base/strutil.h"
#include "fuzzsupport.h"
#include "records/descfile.h"

#include <algorithm>
#include <cstdint>
#include <sys/stat.h>
#include <vector>

using fuzzsupport::require;

namespace {
// The input: a length byte and the file's name, a length byte and its new
// text, a byte that may set the content on the edge of a reading block,
// then the content of descript.ion.
std::string take(const std::string &in, size_t &at) {
  if (at >= in.size()) return {};
  size_t n = static_cast<unsigned char>(in[at++]);
  std::string part = in.substr(at, n);
  at += part.size();
  return part;
}

// A name a file can have in the directory.
std::string filename(std::string n) {
  for (char &c : n)
    if (c == '/' || c == '\0' || c == ' ' || c == '\r' || c == '\n' || c == '\x1a') c = '_';
  // As an upload's name is refused whose line could not be found again.
  if (n.empty() || n == "." || n == ".." || filetext(n).size() > maxstr) n = "x.zip";
  return n;
}

// The description lines of the file for names other than name.
std::vector<descrec> others(const std::string &file, const std::string &name) {
  std::vector<descrec> out;
  for (descreader r(file); r.next();) {
    descrec d = r.record();
    // The file's own line stands under its name as written, or as shown.
    bool own = d.name == lowercase(name) || d.name == lowercase(filetext(name));
    if (!d.name.empty() && !own && !d.text.empty()) out.push_back(d);
  }
  std::sort(out.begin(), out.end(), [](const descrec &a, const descrec &b) {
    return a.name != b.name ? a.name < b.name : a.text < b.text;
  });
  return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::setup();
  std::string in(reinterpret_cast<const char *>(data), size);
  size_t at = 0;
  std::string name = filename(take(in, at)), text = take(in, at);
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\x1a'; });
  // Odd: a long line first, so that the content begins up to 127 bytes
  // before the edge of the reader's first block (256 KiB).
  unsigned edge = at < in.size() ? static_cast<unsigned char>(in[at++]) : 0;
  std::string content = in.substr(std::min(at, in.size()));
  if (edge % 2 == 1) content = "pad.zip " + std::string(256 * 1024 - 10 - edge / 2, 'p') + "\r\n" + content;
  std::string dir = fuzzsupport::scratch() + "/d";
  ::mkdir(dir.c_str(), 0755);
  fuzzsupport::put("d/descript.ion", content);
  std::string path = dir + "/" + name;

  std::string ion = dir + "/descript.ion";
  std::vector<descrec> before = others(ion, name);
  appenddesc(path, {name, text});
  descrec after = getdesc(path);
  // A control byte a caller chose is kept as the verdict log shows it.
  require(after.text == cut(filetext(text), desctextwidth), "the new description reads back");
  require(others(ion, name).size() == before.size(), "every other description stays");
  std::string rewritten = fuzzsupport::get("d/descript.ion");
  size_t z = content.find('\x1a');
  if (z != std::string::npos) {
    std::string tail = content.substr(z);
    require(rewritten.size() >= tail.size() && rewritten.compare(rewritten.size() - tail.size(), tail.size(), tail) == 0,
            "what follows a Ctrl-Z stays as it was");
  }
  return 0;
}
