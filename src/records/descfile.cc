#include "records/descfile.h"
#include "base/dirlock.h"
#include "base/replacefile.h"
#include "base/runstate.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"

#include <unordered_map>
#include <vector>

namespace {

constexpr size_t descbufsize = 256001;

// How a line of descript.ion is read. Only record lines are rewritten
// (lower-case name, dropped when their text is empty); a bare name is the
// entry of that file without text; anything else (an empty line, one that
// starts with a blank, a name too long for a file) is carried unchanged.
enum class linekind { record, nameonly, other };

struct lineref {
  size_t start = 0, len = 0;
  size_t namelen = 0; // record and nameonly
  linekind kind = linekind::other;
};

// Per thread, so a file search and a hold check never share a buffer.
thread_local std::string descbuf;
thread_local std::string desctail; // from a Ctrl-Z on, kept as it stands
thread_local std::vector<lineref> desclines;
thread_local std::string descnew;

lineref classify(size_t start, size_t len) {
  lineref l;
  l.start = start;
  l.len = len;
  if (len == 0 || descbuf[start] == ' ') return l;
  size_t blank = descbuf.find(' ', start);
  if (blank == std::string::npos || blank >= start + len) {
    if (len <= maxstr) {
      l.kind = linekind::nameonly;
      l.namelen = len;
    }
    return l;
  }
  if (blank - start > maxstr) return l;
  l.kind = linekind::record;
  l.namelen = blank - start;
  return l;
}

void indexlines() {
  desclines.clear();
  size_t end = descbuf.find('\x1a');
  if (end == std::string::npos) end = descbuf.size();
  desctail = descbuf.substr(end);
  size_t start = 0;
  for (size_t i = 0; i < end; ++i) {
    char c = descbuf[i];
    if (c != '\r' && c != '\n') continue;
    desclines.push_back(classify(start, i - start));
    if (c == '\r' && i + 1 < end && descbuf[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < end) desclines.push_back(classify(start, end - start));
}

void ensure(const std::string &file) {
  // Exclusive create: an existing file is never truncated, whatever made
  // it look missing.
  platform::filehandle f = platform::create_new(file);
  if (f.open()) f.close();
}

void load(const std::string &file) {
  descbuf = platform::read_whole(file);
  if (descbuf.size() > descbufsize) platform::outln("WARNING! descript.ion file is larger than buffer.");
  indexlines();
}

// The line's name equals want (already in lower case), A-Z without case.
bool namematches(const lineref &l, const std::string &want) {
  if (l.kind == linekind::other || l.namelen != want.size()) return false;
  for (size_t i = 0; i < l.namelen; ++i) {
    char c = descbuf[l.start + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != want[i]) return false;
  }
  return true;
}

std::string textof(const lineref &l) {
  if (l.kind != linekind::record) return {};
  return descbuf.substr(l.start + l.namelen + 1, l.len - l.namelen - 1);
}

void writeraw(const lineref &l) {
  descnew.append(descbuf, l.start, l.len);
  descnew += "\r\n";
}

// The record of each name in the description file: the text of the first
// line that names it. The file is made when missing, and made
// owner-writable, first.
std::vector<descrec> lookup(const std::string &file, const std::vector<std::string> &names) {
  ensure(file);
  platform::make_owner_writable(file);
  load(file);
  std::unordered_map<std::string, const lineref *> first;
  for (const lineref &l : desclines)
    if (l.kind != linekind::other) first.emplace(lowercase(descbuf.substr(l.start, l.namelen)), &l);
  std::string dir = dirpart(file);
  std::vector<descrec> out;
  out.reserve(names.size());
  for (const std::string &name : names) {
    descrec r{name, {}};
    if (runstate.verbose2) dbg2("** dbg: getdesc: " + file + " [" + dir + name + "]");
    auto it = first.find(lowercase(name));
    if (it != first.end()) r.text = cut(textof(*it->second), desctextwidth);
    else dbg2("** dbg: getdesc: file not found in descript.ion");
    out.push_back(std::move(r));
  }
  return out;
}

} // namespace

bool isdescfile(const std::string &name) { return lowercase(name) == descfilename; }

descrec descline(size_t n) {
  if (n == 0 || n > desclines.size()) return {};
  const lineref &l = desclines[n - 1];
  if (l.kind == linekind::other) return {};
  return {lowercase(descbuf.substr(l.start, l.namelen)), cut(textof(l), desctextwidth)};
}

size_t desclinecount() { return desclines.size(); }

void writedesc(const descrec &rec) {
  if (rec.text.empty()) return;
  descnew += rec.name;
  descnew += ' ';
  descnew += cut(rec.text, desctextwidth);
  descnew += "\r\n";
}

descrec getdesc(const std::string &path) {
  std::string dir = dirpart(path);
  return lookup(dir + descfilename, {path.substr(dir.size())})[0];
}

std::vector<descrec> getdescs(const std::string &dir, const std::vector<std::string> &names) {
  return lookup(joinpath(dir, descfilename), names);
}

void appenddesc(const std::string &path, const descrec &rec) {
  // A line's name ends at its first blank: a name holding one would give
  // its text to another file, and could never be found again.
  if (rec.name.find(' ') != std::string::npos) {
    dbg2("** dbg: appenddesc: " + rec.name + ": a name with a blank gets no line.");
    return;
  }
  std::string dir = dirpart(path), file = dir + descfilename;
  // Another run may rewrite the same file: read, change and replace it as
  // one step.
  dirlock lock(dir);
  ensure(file);
  dbg2("** dbg: appenddesc: " + file + " [" + path + "]");
  load(file);
  descnew.clear();
  descnew.reserve(descbuf.size() + rec.name.size() + rec.text.size() + 3);
  std::string want = lowercase(rec.name);
  for (const lineref &l : desclines) {
    if (namematches(l, want)) continue;
    if (l.kind != linekind::record) {
      writeraw(l);
      continue;
    }
    // The full text: a rewrite never shortens a line it does not replace.
    if (l.len == l.namelen + 1) continue;
    descnew += lowercase(descbuf.substr(l.start, l.namelen));
    descnew.append(descbuf, l.start + l.namelen, l.len - l.namelen);
    descnew += "\r\n";
  }
  writedesc(rec);
  descnew += desctail;

  replacefile(file, descnew, true);
}

std::string desclink(const descrec &rec) {
  size_t at = rec.text.find("@l");
  if (at == std::string::npos) return {};
  std::string target = rec.text.substr(at + 2);
  target = target.substr(0, target.find(' '));
  for (char &c : target)
    if (c == '\\') c = platform::pathsep;
  return target;
}
