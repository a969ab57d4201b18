#include "records/descfile.h"
#include "base/callertext.h"
#include "base/dirlock.h"
#include "base/replacefile.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>

namespace {

constexpr size_t descbufsize = 256001;
// What is read, and written, in one call: memory for a file of any size.
constexpr size_t blocksize = 64 * 1024;

// How a line of descript.ion is read. Only record lines are rewritten
// (lower-case name, dropped when their text is empty); a bare name is the
// entry of that file without text; anything else (an empty line, one that
// starts with a blank, a name too long for a file) is carried unchanged.
enum class linekind { record, nameonly, other };

struct lineparts {
  linekind kind = linekind::other;
  size_t namelen = 0; // record and nameonly
};

lineparts classify(std::string_view l) {
  lineparts p;
  if (l.empty() || l[0] == ' ') return p;
  size_t blank = l.find(' ');
  if (blank == std::string_view::npos) {
    if (l.size() <= maxstr) p = {linekind::nameonly, l.size()};
    return p;
  }
  if (blank <= maxstr) p = {linekind::record, blank};
  return p;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The line's name equals want (already in lower case), A-Z without case.
bool namematches(std::string_view l, const lineparts &p, const std::string &want) {
  if (p.kind == linekind::other || p.namelen != want.size()) return false;
  for (size_t i = 0; i < p.namelen; ++i)
    if (lower(l[i]) != want[i]) return false;
  return true;
}

std::string_view textof(std::string_view l, const lineparts &p) {
  return p.kind == linekind::record ? l.substr(p.namelen + 1) : std::string_view();
}

void ensure(const std::string &file) {
  // A create, even one that finds the file, locks the upload directory.
  if (platform::lstat_path(file).exists) return;
  // Exclusive create: an existing file is never truncated, whatever made
  // it look missing.
  platform::filehandle f = platform::create_new(file);
  if (f.open()) f.close();
}

// The new content of a rewrite. While it repeats the old file byte for
// byte nothing is written; at the first difference the file beside the
// old one is begun with the bytes that were the same, and then takes the
// rest a block at a time. Content that comes out as it was leaves the file
// as it is: no new file, no rename, no flush to the device.
class descwriter {
public:
  // store: where the new file is kept, perhaps made already.
  descwriter(const std::string &file, std::optional<replacement> &store)
      : file_(file), old_(platform::open_read(file)), store_(store) {}
  void put(std::string_view s) {
    if (!r_ && repeats(s)) return;
    begin();
    out_ += s;
    if (out_.size() >= blocksize) flush();
  }
  [[noreturn]] void fail(int code) {
    if (store_) store_->fail(code);
    platform::fail_code(code);
  }
  void commit() {
    if (!r_) {
      char c;
      if (platform::read_at(old_, &c, 1, static_cast<int64_t>(same_)) == 0) return; // the same to its end
      begin();
    }
    flush();
    // Renamed into place at once, so the other runs' turn ends: no reader
    // sees a partial file. A power cut leaves the old file or the new one:
    // the new one is flushed first only where the file system does not
    // write a renamed file before the rename (not on ext4 with its journal,
    // as mounted by default, where that flush makes every node's run wait
    // for the journal).
    r_->commit(false);
  }

private:
  // Whether s stands in the old file where the new content has come to.
  // The old file is read a block at a time into block_, which holds its
  // bytes from offset held_ on.
  bool repeats(std::string_view s) {
    if (block_.empty()) block_.resize(blocksize);
    size_t at = same_;
    for (size_t done = 0; done < s.size();) {
      if (at < held_ || at >= held_ + have_) {
        held_ = at;
        have_ = platform::read_at(old_, block_.data(), block_.size(), static_cast<int64_t>(at));
        if (have_ == 0) return false;
      }
      size_t n = std::min(s.size() - done, held_ + have_ - at);
      if (s.compare(done, n, std::string_view(block_.data() + (at - held_), n)) != 0) return false;
      done += n;
      at += n;
    }
    same_ = at;
    return true;
  }
  void begin() {
    if (r_) return;
    if (!store_) store_.emplace(file_);
    r_ = &*store_;
    for (size_t copied = 0; copied < same_;) {
      size_t got = 0;
      size_t n = std::min(same_ - copied, block_.size());
      if (!platform::try_read_some(old_, block_.data(), n, got) || got == 0) r_->fail(101);
      if (!r_->write(block_.data(), got)) r_->fail(101);
      copied += got;
    }
  }
  void flush() {
    if (!r_->write(out_.data(), out_.size())) r_->fail(101);
    out_.clear();
  }
  std::string file_;
  platform::filehandle old_;
  size_t same_ = 0; // bytes of the new content that the old file holds
  size_t held_ = 0, have_ = 0;
  std::string block_, out_;
  std::optional<replacement> &store_;
  replacement *r_ = nullptr; // once the content differs
};

// rec's line as a rewrite writes it.
// A name or text the caller chose holds no control byte there: the board
// shows the file to every caller.
std::string recordline(const descrec &rec) {
  return filetext(rec.name) + " " + cut(filetext(rec.text), desctextwidth) + "\r\n";
}

// A name's line as written before control bytes were shown (by the board,
// or an older run) or as written now: both are its line.
struct wantedname {
  std::string raw, shown; // both in lower case
};

wantedname wanted(const std::string &name) { return {lowercase(name), lowercase(filetext(name))}; }

bool namesline(std::string_view l, const lineparts &p, const wantedname &w) {
  return namematches(l, p, w.raw) || (w.shown != w.raw && namematches(l, p, w.shown));
}

// rec as one line of the new content (nothing when its text is empty).
void writedesc(descwriter &w, const descrec &rec) {
  if (!rec.text.empty()) w.put(recordline(rec));
}

// Whether a rewrite of file for rec is likely to change it: unless the
// file ends with rec's line as it would be written, as after an earlier
// rewrite for the same file. Only a guess, which decides whether the new
// file is made before the directory's turn.
bool likelychanged(const std::string &file, const descrec &rec) {
  if (rec.text.empty()) return true;
  std::string line = recordline(rec);
  platform::filehandle f = platform::try_open_read(file);
  int64_t size = f.open() ? platform::handle_size(f) : -1;
  if (size < static_cast<int64_t>(line.size())) return true;
  std::string tail(line.size(), '\0');
  return platform::read_at(f, tail.data(), tail.size(), size - static_cast<int64_t>(line.size())) != tail.size() ||
         tail != line;
}

// The record of each name in the description file: the text of the first
// line that names it. The file is made when missing, and made
// owner-writable, first. One pass, ended as soon as every name is found.
std::vector<descrec> lookup(const std::string &file, const std::vector<std::string> &names) {
  ensure(file);
  platform::make_owner_writable(file);
  std::vector<descrec> out;
  out.reserve(names.size());
  for (const std::string &name : names) out.push_back({name, {}});
  std::vector<bool> found(names.size(), false);
  size_t left = names.size();
  descreader r(file);
  if (names.size() == 1) { // the common case: compared in place
    wantedname want = wanted(names[0]);
    while (left > 0 && r.next()) {
      lineparts p = classify(r.line());
      if (!namesline(r.line(), p, want)) continue;
      out[0].text = cut(std::string(textof(r.line(), p)), desctextwidth);
      found[0] = true;
      left = 0;
    }
  } else {
    std::unordered_map<std::string, std::vector<size_t>> byname;
    for (size_t i = 0; i < names.size(); ++i) {
      wantedname w = wanted(names[i]);
      byname[w.raw].push_back(i);
      if (w.shown != w.raw) byname[w.shown].push_back(i);
    }
    std::string key;
    while (left > 0 && r.next()) {
      lineparts p = classify(r.line());
      if (p.kind == linekind::other) continue;
      key.assign(r.line().substr(0, p.namelen));
      for (char &c : key) c = lower(c);
      auto it = byname.find(key);
      if (it == byname.end()) continue;
      std::string text = cut(std::string(textof(r.line(), p)), desctextwidth);
      for (size_t i : it->second) {
        if (found[i]) continue; // named by its other form before
        out[i].text = text;
        found[i] = true;
        --left;
      }
      byname.erase(it); // the first line that names a file wins
    }
  }
  if (r.error()) platform::fail_errno(r.error(), false, file.c_str());
  std::string dir = dirpart(file);
  for (size_t i = 0; i < names.size(); ++i) {
    if (runstate.verbose2) dbg2("** dbg: getdesc: " + file + " [" + dir + names[i] + "]");
    if (!found[i]) dbg2("** dbg: getdesc: file not found in descript.ion");
  }
  return out;
}

} // namespace

descreader::descreader(const std::string &file) : f_(platform::open_read(file)) {
  if (platform::handle_size(f_) > static_cast<int64_t>(descbufsize))
    problemline("WARNING! descript.ion file is larger than buffer.");
  block_.resize(blocksize);
}

bool descreader::fill() {
  pos_ = end_ = 0;
  if (err_ == 0 && !platform::try_read_some(f_, block_.data(), block_.size(), end_)) err_ = errno;
  return err_ == 0 && end_ > 0;
}

bool descreader::next() {
  if (ended_) return false;
  held_.clear();
  bool pending = false; // bytes of a line seen since the last line end
  for (;;) {
    if (pos_ == end_ && !fill()) {
      ended_ = true;
      line_ = held_;
      return pending;
    }
    if (skiplf_) {
      skiplf_ = false;
      if (block_[pos_] == '\n' && ++pos_ == end_) continue;
    }
    size_t i = pos_;
    while (i < end_ && block_[i] != '\r' && block_[i] != '\n' && block_[i] != '\x1a') ++i;
    std::string_view piece(block_.data() + pos_, i - pos_);
    if (i == end_) { // the line goes on in the next block
      held_ += piece;
      pending = true;
      pos_ = end_;
      continue;
    }
    if (held_.empty()) line_ = piece;
    else line_ = (held_ += piece);
    pending = pending || !piece.empty();
    char c = block_[i];
    if (c == '\x1a') {
      pos_ = i; // the rest starts at the mark
      ended_ = true;
      return pending;
    }
    pos_ = i + 1;
    if (c == '\r') {
      if (pos_ < end_) {
        if (block_[pos_] == '\n') ++pos_;
      } else {
        skiplf_ = true;
      }
    }
    return true;
  }
}

descrec descreader::record() const {
  lineparts p = classify(line_);
  if (p.kind == linekind::other) return {};
  std::string name(line_.substr(0, p.namelen));
  for (char &c : name) c = lower(c);
  return {name, cut(std::string(textof(line_, p)), desctextwidth)};
}

void descreader::rest(const std::function<void(std::string_view)> &put) {
  while (next()) {
  }
  if (pos_ < end_) put(std::string_view(block_.data() + pos_, end_ - pos_));
  while (fill()) put(std::string_view(block_.data(), end_));
  pos_ = end_ = 0;
}

bool isdescfile(const std::string &name) { return lowercase(name) == descfilename; }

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
  // one step. What needs no turn is done outside it, so the other runs
  // wait less: a new file likely needed is made before it (and removed
  // after it when the content comes out the same), and the turn ends
  // before the old file is closed, whose last close frees it.
  std::optional<replacement> made;
  if (likelychanged(file, rec)) made.emplace(file, std::nothrow);
  if (made && !made->made()) made.reset(); // made in the turn, or failing there as always
  std::optional<dirlock> lock(std::in_place, dir);
  ensure(file);
  dbg2("** dbg: appenddesc: " + file + " [" + path + "]");
  descreader r(file);
  descwriter w(file, made);
  wantedname want = wanted(rec.name);
  std::string name;
  while (r.next()) {
    std::string_view l = r.line();
    lineparts p = classify(l);
    if (namesline(l, p, want)) continue;
    if (p.kind == linekind::record) {
      // The full text: a rewrite never shortens a line it does not
      // replace.
      if (l.size() == p.namelen + 1) continue;
      name.assign(l.substr(0, p.namelen));
      for (char &c : name) c = lower(c);
      w.put(name);
      w.put(l.substr(p.namelen));
    } else {
      w.put(l);
    }
    w.put("\r\n");
  }
  writedesc(w, rec);
  r.rest([&](std::string_view s) { w.put(s); });
  if (r.error()) w.fail(platform::errno_code(r.error(), false, true));
  w.commit();
  lock.reset();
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
