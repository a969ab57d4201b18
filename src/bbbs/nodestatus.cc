#include "bbbs/nodestatus.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"

#include <cstdint>

namespace {
constexpr size_t statusat = 3, speedat = 4, nameat = 12, namewidth = 46, secondat = 58,
                 secondwidth = 30;

const char *const statuswords[] = {"-",      "available", "not available", "writing",
                                   "grab",   "download",  "upload",        "chat",
                                   "door",   "groupchat", "telnet"};

std::string statusword(unsigned char code) { return code <= 10 ? statuswords[code] : "-"; }

unsigned char byteat(const std::string &rec, size_t i) { return static_cast<unsigned char>(rec[i]); }

// The operations that show a node's state tell the sysop to start the
// board; the console's checks only name the file.
[[noreturn]] void missingfile(bool advice) {
  if (advice) {
    platform::outln(nodestatuspath() + ": no such file");
    platform::outln("--> Run BBBS before running Kelvra.");
  } else {
    platform::outln(nodestatuspath() + ": no such file.");
  }
  quit(0);
}

bool hasrecord(long long node, int64_t filesize) {
  return node >= 1 && node <= filesize / static_cast<int64_t>(noderecsize);
}

int64_t recordat(long long node) { return (node - 1) * static_cast<int64_t>(noderecsize); }

// The node's 88 bytes as the file holds them now; zeros without a record.
std::string readrecord(long long node) {
  std::string rec(noderecsize, '\0');
  platform::filehandle f = platform::open_read(nodestatuspath());
  if (hasrecord(node, platform::handle_size(f)))
    platform::read_at(f, rec.data(), noderecsize, recordat(node));
  return rec;
}

void putfield(std::string &rec, size_t at, size_t width, const std::string &text) {
  std::string field = cut(text, width);
  field.resize(width, '\0');
  rec.replace(at, width, field);
}

void putbotfields(std::string &rec, unsigned char status) {
  platform::datetime now = platform::now_local();
  auto speed = static_cast<uint16_t>(settings.speed); // the low 16 bits
  rec[2] = 0;
  rec[statusat] = static_cast<char>(status);
  rec[speedat] = static_cast<char>(speed & 0xff);
  rec[speedat + 1] = static_cast<char>(speed >> 8);
  rec[8] = static_cast<char>(now.minute);
  rec[9] = static_cast<char>(now.hour);
  rec[10] = rec[11] = 0;
  putfield(rec, nameat, namewidth, settings.name);
  putfield(rec, secondat, secondwidth, settings.name);
}

// Reads the bot's record and writes it back changed, at its place. The
// rest of the file is never read nor written, so whatever the board writes
// to other nodes meanwhile stays.
void writebotrecord(long long node, unsigned char status) {
  std::string path = nodestatuspath();
  if (!fileexists(path)) missingfile(true);
  platform::filehandle f = platform::open_update(path);
  int64_t size = platform::handle_size(f);
  dbg("** dbg: writing " + inttostr(size) + " bytes.");
  if (!hasrecord(node, size)) return;
  std::string rec(noderecsize, '\0');
  // A board that cut the file meanwhile keeps it so.
  if (platform::read_at(f, rec.data(), noderecsize, recordat(node)) < noderecsize) return;
  putbotfields(rec, status);
  platform::write_at(f, rec, recordat(node));
  f.close();
}

} // namespace

std::string nodestatuspath() { return tmpfile("bbbsnode"); }

nodeinforec decodenoderec(const std::string &bytes) {
  std::string rec = bytes;
  rec.resize(noderecsize, '\0'); // a short record reads as if zero-padded
  nodeinforec r;
  size_t n = 0;
  while (n < namewidth && rec[nameat + n] != '\0') ++n;
  r.username = rec.substr(nameat, n);
  r.status = statusword(byteat(rec, statusat));
  unsigned speed = byteat(rec, speedat) | byteat(rec, speedat + 1) << 8;
  r.speed = speed == 0 ? "local" : inttostr(speed);
  return r;
}

nodeinforec nodeinfo(long long node) {
  if (!fileexists(nodestatuspath())) missingfile(true);
  return decodenoderec(readrecord(node));
}

bool nodeactive(long long node) {
  if (!fileexists(nodestatuspath())) missingfile(false);
  unsigned char code = byteat(readrecord(node), statusat);
  return code >= 1 && code <= 10;
}

long long nodecount() {
  platform::filehandle f = platform::open_read(nodestatuspath());
  return platform::handle_size(f) / static_cast<int64_t>(noderecsize);
}

void nodelogin(long long node) { writebotrecord(node, settings.mode); }
void nodelogout(long long node) { writebotrecord(node, 0); }

std::vector<nodeinforec> nodetable() {
  std::string path = nodestatuspath();
  if (!fileexists(path)) missingfile(false);
  std::string image = platform::read_whole(path);
  std::vector<nodeinforec> table;
  for (size_t i = 0; i + noderecsize <= image.size(); i += noderecsize)
    table.push_back(decodenoderec(image.substr(i, noderecsize)));
  return table;
}

