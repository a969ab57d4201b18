// A node message file on any bytes: every whole record is read once, its
// text within the field, and the receiver empties the file.
#include "bbbs/nodemsg.h"
#include "fuzzsupport.h"

#include <cstdint>

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::setup();
  std::string file(reinterpret_cast<const char *>(data), size);
  fuzzsupport::put("bbbsmsg.3", file);
  std::vector<nodemsgrec> read = readnodemsgs(3, static_cast<int64_t>(file.size()));
  require(read.size() == file.size() / nodemsgsize_rec, "a record is 84 bytes");
  for (size_t i = 0; i < read.size(); ++i) {
    const nodemsgrec &r = read[i];
    require(r.text.size() <= nodemsgtextwidth && r.text.find('\0') == std::string::npos, "the text fits its field");
    require(r.filter == nodemsgtextfilter || r.text.empty(), "only text messages carry text");
    require(r.fromnode == (static_cast<unsigned char>(file[i * 84]) | static_cast<unsigned char>(file[i * 84 + 1]) << 8),
            "the sender is the first two bytes");
  }
  nodemsgreceiver rec;
  rec.node = 3;
  size_t handed = 0;
  pollnodemsgs(rec, [&handed](const nodemsgrec &) { ++handed; });
  require(handed == read.size(), "the receiver hands on every record once");
  require(nodemsgsize(3) == 0, "the receiver leaves an empty file");
  return 0;
}
