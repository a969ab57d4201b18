#include "records/descfile.h"
#include "base/callertext.h"
#include "base/dirlock.h"
#include "base/replacefile.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/environ.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr size_t descbufsize = 256001;
// What is read, and written, in one call: memory for a file of any size.
constexpr size_t blocksize = 256 * 1024;
// An old file whose freeing is worth a thread of its own.
constexpr int64_t asidesize = 4 << 20;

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
  // Names are short: a loop beats a call, and looks no further than a
  // name can go.
  size_t blank = 1, upto = std::min(l.size(), maxstr + 1);
  while (blank < upto && l[blank] != ' ') ++blank;
  if (blank == upto) blank = l.find(' ', blank);
  if (blank == std::string_view::npos) {
    if (l.size() <= maxstr) p = {linekind::nameonly, l.size()};
    return p;
  }
  if (blank <= maxstr) p = {linekind::record, blank};
  return p;
}

bool hasupper(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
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

// The new content of a rewrite, compared with the old file's bytes as the
// reader hands them over (fed), so the old file is read once. While it
// repeats them nothing is written, unless the rewrite is likely to change
// the file (eager), when it is written from the start; at the first
// difference a lazy writer begins the file beside the old one with the
// bytes that were the same, and then takes the rest a block at a time.
// Content that comes out as it was leaves the file as it is: no rename,
// no flush to the device.
// A line kept as it stands (keep) is known to repeat the old bytes where
// it lies, and is written straight from the reader's block, together with
// the lines kept next to it, before the reader reads over the block
// (leaving).
class descwriter {
public:
  // store: where the new file is kept, perhaps made already; old: the
  // reader's handle on the old file.
  descwriter(const std::string &file, std::optional<replacement> &store, platform::filehandle &old, bool eager)
      : file_(file), old_(old), store_(store) {
    if (eager) begin();
  }
  void fed(std::string_view raw) {
    if (differs_) return;
    // The block itself, unless bytes of the last one wait to be matched.
    if (held_.empty()) {
      raw_ = raw;
    } else {
      held_ += raw;
      raw_ = held_;
    }
    rawat_ = 0;
    // What waited (a line's CR LF past a lone CR that ended the last
    // block) may differ from the new bytes: then the new file begins here,
    // or what follows would be lost.
    compare({});
  }
  // The old bytes at offset at of the old file, in the reader's block.
  void keep(std::string_view s, int64_t at) {
    if (r_) {
      if (run_.data() + run_.size() != s.data()) spill();
      if (run_.empty()) run_ = s;
      else run_ = std::string_view(run_.data(), run_.size() + s.size());
    }
    if (differs_) return;
    if (ahead_.empty() && static_cast<size_t>(at) == same_ && raw_.size() - rawat_ >= s.size()) {
      same_ += s.size();
      rawat_ += s.size();
      return;
    }
    compare(s);
  }
  void put(std::string_view s) {
    if (r_) {
      spill();
      out_ += s;
      if (out_.size() >= blocksize) flush();
    }
    if (differs_) return;
    compare(s);
  }
  // The reader is about to read over its block: the old bytes not matched
  // yet are kept.
  void leaving() {
    spill();
    if (differs_) return;
    std::string left(raw_.substr(rawat_));
    held_ = std::move(left);
    raw_ = held_;
    rawat_ = 0;
  }
  void fail(int code) {
    if (tolerant_) {
      failed_ = true;
      return;
    }
    if (store_) store_->fail(code);
    platform::fail_code(code);
  }
  // A writer for work done ahead: a failure only marks it failed (and
  // the work is done again the usual way), never ends the run. Eager only:
  // it never reads the old file itself.
  void tolerate() { tolerant_ = true; }
  bool failed() const { return failed_; }
  // Once the old file is read to its end: whether the content changed,
  // and then it is all written.
  bool finish() {
    if (!differs_ && ahead_.empty() && rawat_ == raw_.size()) return false; // the same to its end
    if (!r_) {
      begin();
      out_ = std::move(ahead_);
    }
    spill();
    flush();
    return true;
  }
  // Whether the file was replaced.
  bool commit() {
    if (!finish()) return false;
    // Renamed into place at once, so the other runs' turn ends: no reader
    // sees a partial file. A power cut leaves the old file or the new one:
    // the new one is flushed first only where the file system does not
    // write a renamed file before the rename (not on ext4 with its journal,
    // as mounted by default, where that flush makes every node's run wait
    // for the journal).
    r_->commit(false);
    return true;
  }

private:
  // s matched against the old bytes; at the first difference a lazy
  // writer begins the new file with what was the same and s.
  void compare(std::string_view s) {
    match(s);
    if (differs_ && !r_) {
      begin();
      out_ = std::move(ahead_);
    }
    if (differs_) ahead_.clear();
  }
  // Takes s (and what waits in ahead_) as far as the old bytes fed so far
  // go; what runs past them waits in ahead_ for the next block.
  void match(std::string_view s) {
    if (ahead_.empty() && !s.empty()) {
      size_t n = std::min(s.size(), raw_.size() - rawat_);
      if (s.compare(0, n, raw_.substr(rawat_, n)) != 0) {
        differs_ = true;
        ahead_.assign(s);
        return;
      }
      same_ += n;
      rawat_ += n;
      if (n < s.size()) ahead_.assign(s.substr(n));
      return;
    }
    ahead_ += s;
    size_t n = std::min(ahead_.size(), raw_.size() - rawat_);
    if (ahead_.compare(0, n, raw_.substr(rawat_, n)) != 0) {
      differs_ = true;
      return;
    }
    same_ += n;
    rawat_ += n;
    ahead_.erase(0, n);
  }
  // The new file, with the old bytes the content repeated so far.
  void begin() {
    if (r_) return;
    if (!store_) store_.emplace(file_);
    r_ = &*store_;
    std::string block(std::min(same_, blocksize), '\0');
    for (size_t copied = 0; copied < same_;) {
      size_t got = platform::read_at(old_, block.data(), std::min(same_ - copied, block.size()),
                                     static_cast<int64_t>(copied));
      if (got == 0 || !r_->write(block.data(), got)) r_->fail(101);
      copied += got;
    }
  }
  // The kept lines in hand after what waits in out_: in out_ when they are
  // few, else both written.
  void spill() {
    if (run_.empty()) return;
    if (out_.size() + run_.size() < blocksize) {
      out_ += run_;
    } else {
      flush();
      if (!failed_ && !r_->write(run_.data(), run_.size())) fail(101);
    }
    run_ = {};
  }
  void flush() {
    if (!failed_ && !out_.empty() && !r_->write(out_.data(), out_.size())) fail(101);
    out_.clear();
  }
  std::string file_;
  platform::filehandle &old_;
  size_t same_ = 0;    // bytes of the new content that the old file holds
  bool differs_ = false;
  // The old bytes fed and not yet matched, from rawat_: in the reader's
  // block, or in held_ once it reads over that.
  std::string_view raw_;
  std::string held_;
  size_t rawat_ = 0;
  std::string ahead_;  // new content past the old bytes fed so far
  std::string out_;
  std::string_view run_; // kept lines after out_, in the reader's block
  std::optional<replacement> &store_;
  replacement *r_ = nullptr; // once written
  bool tolerant_ = false, failed_ = false;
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

// The last line of file, with its line end, when the file ends with one
// that could be a record's; empty otherwise.
std::string lastline(const std::string &file) {
  platform::filehandle f = platform::try_open_read(file);
  int64_t size = f.open() ? platform::handle_size(f) : -1;
  if (size <= 0) return {};
  constexpr int64_t most = maxstr + 1 + desctextwidth + 2;
  int64_t from = std::max<int64_t>(0, size - most);
  std::string tail(static_cast<size_t>(size - from), '\0');
  tail.resize(platform::read_at(f, tail.data(), tail.size(), from));
  if (tail.size() < 2 || !tail.ends_with("\r\n")) return {};
  size_t start = tail.find_last_of("\r\n\x1a", tail.size() - 3);
  if (start == std::string::npos) return from == 0 ? tail : std::string();
  return tail.substr(start + 1);
}

// Whether a rewrite of file for name is likely to change it: unless the
// file ends with the line it would be given, as after an earlier rewrite
// for the same file; a line removed, likely when it is the last. Only a
// guess, from the file's last line, which decides whether the new file is
// made before the directory's turn and written from the start.
bool likelychanged(const std::string &file, const std::string &name,
                   const std::function<descrec(const descrec &)> &change) {
  std::string last = lastline(file);
  std::string_view l(last.data(), last.empty() ? 0 : last.size() - 2);
  lineparts p = classify(l);
  bool named = namesline(l, p, wanted(name));
  descrec guess{name, named ? cut(std::string(textof(l, p)), desctextwidth) : std::string()};
  descrec now = change(guess);
  if (now.text.empty()) return named;
  now.name = name;
  return !named || recordline(now) != last;
}

// What this run last found of a name in a description file, and the file
// as it stood then: while it stands so, the name's record is the same.
struct knowndesc {
  std::string file, name; // name: in lower case
  platform::fileinfo stood;
  std::string text;
};
std::mutex knownlock;
// Made on first use: nothing of it costs a run that reads no description.
std::vector<knowndesc> &knownlist() {
  static std::vector<knowndesc> known;
  return known;
}

void remember(const std::string &file, const std::string &name, const platform::fileinfo &stood,
              const std::string &text) {
  std::lock_guard<std::mutex> hold(knownlock);
  std::vector<knowndesc> &known = knownlist();
  std::string key = lowercase(name);
  for (knowndesc &k : known)
    if (k.file == file && k.name == key) {
      k.stood = stood;
      k.text = text;
      return;
    }
  if (known.size() >= 16) known.erase(known.begin());
  known.push_back({file, key, stood, text});
}

std::optional<std::string> recalled(const std::string &file, const std::string &name) {
  platform::fileinfo now = platform::stat_path(file);
  std::lock_guard<std::mutex> hold(knownlock);
  std::string key = lowercase(name);
  for (const knowndesc &k : knownlist())
    if (k.file == file && k.name == key && platform::stands_as(k.stood, now)) return k.text;
  return std::nullopt;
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
  platform::fileinfo stood = platform::handle_info(r.handle());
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
  if (names.size() == 1) remember(file, names[0], stood, out[0].text);
  std::string dir = dirpart(file);
  for (size_t i = 0; i < names.size(); ++i) {
    if (runstate.verbose2) dbg2("** dbg: getdesc: " + file + " [" + dir + names[i] + "]");
    if (!found[i]) dbg2("** dbg: getdesc: file not found in descript.ion");
  }
  return out;
}

// The first line end (CR, LF or Ctrl-Z) in b from at, or end: many bytes
// at a time.
size_t lineend(const char *b, size_t at, size_t end) {
#ifdef __SSE2__
  // Sixteen at a time where the processor has it (every x86-64 does).
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), eof = _mm_set1_epi8('\x1a');
  while (at + 16 <= end) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)), _mm_cmpeq_epi8(x, eof));
    if (int mask = _mm_movemask_epi8(hit)) return at + static_cast<size_t>(__builtin_ctz(mask));
    at += 16;
  }
#endif
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  while (at + 8 <= end) {
    uint64_t x;
    std::memcpy(&x, b + at, 8);
    if (((x - ones * 0x1B) & ~x & highs) != 0) break; // some byte below 0x1B
    at += 8;
  }
  while (at < end && b[at] != '\r' && b[at] != '\n' && b[at] != '\x1a') ++at;
  return at;
}

} // namespace

descreader::descreader(const std::string &file) : descreader(platform::open_read(file)) {
  if (platform::handle_size(f_) > static_cast<int64_t>(descbufsize))
    problemline("WARNING! descript.ion file is larger than buffer.");
}

descreader::descreader(platform::filehandle f) : f_(std::move(f)) {
  int64_t size = platform::handle_size(f_);
  // No larger than the file needs (one more byte sees its end): a large
  // block costs a small file more to set up than to read.
  block_.resize(std::clamp<size_t>(static_cast<size_t>(std::max<int64_t>(size, 0)) + 1, 4096, blocksize));
}

bool descreader::fill() {
  if (leaving_) leaving_();
  blockat_ += static_cast<int64_t>(end_);
  pos_ = end_ = 0;
  if (err_ == 0 && !platform::try_read_some(f_, block_.data(), block_.size(), end_)) err_ = errno;
  if (err_ == 0 && end_ > 0 && fed_) fed_(std::string_view(block_.data(), end_));
  return err_ == 0 && end_ > 0;
}

bool descreader::next() {
  if (ended_) return false;
  held_.clear();
  crlf_ = false;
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
    size_t i = lineend(block_.data(), pos_, end_);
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
    crlf_ = false;
    if (c == '\r') {
      if (pos_ < end_) {
        if (block_[pos_] == '\n') ++pos_, crlf_ = held_.empty();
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
  std::string dir = dirpart(path), name = path.substr(dir.size()), file = dir + descfilename;
  if (std::optional<std::string> text = recalled(file, name)) return {name, *text};
  return lookup(file, {name})[0];
}

std::vector<descrec> getdescs(const std::string &dir, const std::vector<std::string> &names) {
  return lookup(joinpath(dir, descfilename), names);
}

namespace {
// Lines to be written back as they were read, last, asked by runs that
// wait for the directory's lock. The picture step writes every upload's
// line back so; with 50 nodes at once each took its own turn of the
// upload directory's lock, with a flush of the new file (where the file
// system needs it) in each, one after the other. A run that only writes a
// line back names it in an ask in the work directory, where no upload can
// be, before it waits; the run whose turn it is writes back every line
// asked in its one rewrite, and removes the asks once the new file is in
// place; a run that finds its ask gone when its turn comes has nothing
// left to do. An ask is only a name: a line is written back as the file
// holds it in the turn that writes it, whoever writes it.
std::string askdir() { return tmpfile(".kelvra-writeback"); }

// Asks for a directory begin with its device and inode, and end with the
// process id of the run that asked and a number of its own.
std::string askprefix(const platform::fileinfo &dir) {
  return std::to_string(dir.dev) + "-" + std::to_string(dir.ino) + "-";
}

struct ask {
  std::string file; // the ask in askdir
  std::string name; // the line's name, as the asking run spells it
};

// The asks of live runs for the directory, but own; those of runs that
// ended before their turn are removed, unwritten.
std::vector<ask> askedlines(const std::string &prefix, const std::string &own) {
  std::vector<ask> asks;
  for (const std::string &n : platform::list_names(askdir())) {
    if (!n.starts_with(prefix)) continue;
    std::string file = joinpath(askdir(), n);
    if (file == own) continue;
    long pid = std::atol(n.c_str() + prefix.size());
    if (pid <= 0 || !platform::process_alive(pid)) {
      platform::remove_file(file);
      continue;
    }
    std::string name = platform::try_read_whole(file);
    bool plain = !name.empty() && name.size() <= maxstr && std::none_of(name.begin(), name.end(), [](char c) {
                   return c == ' ' || c == platform::pathsep || static_cast<unsigned char>(c) < 32;
                 });
    if (plain) asks.push_back({file, name});
  }
  return asks;
}

// The ask for name, made; "" where it cannot be (the line is then written
// back in the run's own turn, as always).
std::string makeask(const platform::fileinfo &dir, const std::string &name) {
  if (settings.tmpdir.empty()) return {};
  std::string d = askdir();
  platform::make_dir(d);
  // Each ask of its own, should two threads of one process ask at once.
  static std::atomic<uint64_t> asks{0};
  std::string file = joinpath(d, askprefix(dir) + std::to_string(platform::own_pid()) + "." +
                                     std::to_string(asks.fetch_add(1)));
  platform::remove_file(file);
  platform::filehandle f = platform::create_new(file);
  if (!f.open() || !platform::try_write_all(f, name.data(), name.size()) || !platform::try_close(f)) {
    f = {};
    platform::remove_file(file);
    return {};
  }
  return file;
}

// One pass of a rewrite of name's lines over the file r reads, into w:
// the record the file held, and the one change makes of it. The lines
// others asked to be written back go last, before name's, each as the
// file holds it (its first line).
struct passresult {
  descrec old, now;
};
passresult rewritepass(descreader &r, descwriter &w, const std::string &name,
                       const std::function<descrec(const descrec &)> &change, const std::vector<ask> &others = {}) {
  r.tap([&w](std::string_view raw) { w.fed(raw); }, [&w] { w.leaving(); });
  wantedname want = wanted(name);
  struct asked {
    wantedname want;
    descrec rec;
    bool found = false;
  };
  std::vector<asked> alsoasked;
  for (const ask &a : others)
    if (!namesline(a.name, classify(a.name), want)) alsoasked.push_back({wanted(a.name), {a.name, {}}});
  auto isasked = [&](std::string_view l, const lineparts &p) {
    for (asked &a : alsoasked)
      if (namesline(l, p, a.want)) {
        if (!a.found) a.rec.text = cut(std::string(textof(l, p)), desctextwidth);
        a.found = true;
        return true;
      }
    return false;
  };
  descrec old{name, {}};
  bool found = false;
  std::string lname;
  while (r.next()) {
    std::string_view l = r.line();
    lineparts p = classify(l);
    if (namesline(l, p, want)) {
      if (!found) old.text = cut(std::string(textof(l, p)), desctextwidth);
      found = true;
      continue;
    }
    if (!alsoasked.empty() && isasked(l, p)) continue;
    // A line that a rewrite leaves as it stands, its CR LF with it.
    std::string_view whole = r.withend();
    if (!whole.empty() && p.kind != linekind::record) {
      w.keep(whole, r.offset());
      continue;
    }
    if (p.kind == linekind::record) {
      // The full text: a rewrite never shortens a line it does not
      // replace.
      if (l.size() == p.namelen + 1) continue;
      if (!whole.empty() && !hasupper(l.substr(0, p.namelen))) {
        w.keep(whole, r.offset());
        continue;
      }
      lname.assign(l.substr(0, p.namelen));
      for (char &c : lname) c = lower(c);
      w.put(lname);
      w.put(l.substr(p.namelen));
    } else {
      w.put(l);
    }
    w.put("\r\n");
  }
  for (const asked &a : alsoasked) writedesc(w, a.rec);
  descrec now = change(old);
  now.name = name;
  writedesc(w, now);
  r.rest([&](std::string_view s) { w.put(s); });
  if (r.error()) w.fail(platform::errno_code(r.error(), false, true));
  return {old, now};
}

// What a rewrite remembers of the record it left.
std::string lefttext(const descrec &now) {
  return now.text.empty() ? std::string() : cut(filetext(now.text), desctextwidth);
}

bool blankinname(const std::string &name) {
  if (name.find(' ') == std::string::npos) return false;
  dbg2("** dbg: appenddesc: " + name + ": a name with a blank gets no line.");
  return true;
}

// changedesc, and with ownask the line written back as asked: nothing to
// do when another run's turn wrote it back already (the ask is gone), else
// this turn writes it back with every other line asked.
descrec rewritedesc(const std::string &path, const std::function<descrec(const descrec &)> &change,
                    const std::string &ownask) {
  std::string dir = dirpart(path), file = dir + descfilename, name = path.substr(dir.size());
  // A line's name ends at its first blank: a name holding one would give
  // its text to another file, and could never be found again.
  if (blankinname(name)) return {name, {}};
  // Another run may rewrite the same file: read, change and replace it as
  // one step. What needs no turn is done outside it, so the other runs
  // wait less: a new file likely needed is made before it (and removed
  // after it when the content comes out the same), and the turn ends
  // before the old file is closed, whose last close frees it.
  std::optional<replacement> made;
  bool eager = likelychanged(file, name, change);
  if (eager) made.emplace(file, std::nothrow);
  if (made && !made->made()) made.reset(); // made in the turn, or failing there as always
  if (made) made->knowflush();
  std::optional<dirlock> lock(std::in_place, dir);
  std::vector<ask> others;
  if (!ownask.empty()) {
    if (!platform::lstat_path(ownask).exists) {
      dbg2("** dbg: appenddesc: " + file + " [" + path + "]: written back in another run's turn.");
      return {name, {}};
    }
    platform::fileinfo d = platform::stat_path(dir.empty() ? std::string(".") : dir);
    others = askedlines(askprefix(d), ownask);
  }
  ensure(file);
  dbg2("** dbg: appenddesc: " + file + " [" + path + "]");
  descreader r(file);
  platform::fileinfo stood = platform::handle_info(r.handle());
  descwriter w(file, made, r.handle(), eager || !others.empty());
  passresult got = rewritepass(r, w, name, change, others);
  // Under the turn, so the file remembered is the one this rewrite left.
  bool replaced = w.commit();
  if (replaced) stood = platform::stat_path(file);
  remember(file, name, stood, lefttext(got.now));
  // Written back, in place: the asks are answered.
  for (const ask &a : others) platform::remove_file(a.file);
  if (!ownask.empty()) platform::remove_file(ownask);
  lock.reset();
  // The old file, replaced, is freed by its last close: aside, when large.
  if (replaced && platform::handle_size(r.handle()) >= asidesize) platform::close_aside(std::move(r.handle()));
  return got.old;
}
} // namespace

descrec changedesc(const std::string &path, const std::function<descrec(const descrec &)> &change) {
  return rewritedesc(path, change, {});
}

void writebackdesc(const std::string &path) {
  std::string dir = dirpart(path), name = path.substr(dir.size());
  auto same = [](const descrec &d) { return d; };
  std::string ownask;
  if (name.find(' ') == std::string::npos && !name.empty())
    ownask = makeask(platform::stat_path(dir.empty() ? std::string(".") : dir), name);
  rewritedesc(path, same, ownask);
}

// The work ahead: a pass over the file as it stood when opened, its new
// content written (and on the device where a commit would flush it)
// beside it, but not in place.
struct descahead::work {
  std::string file, name;
  std::function<descrec(const descrec &)> change;
  bool ready = false; // the pass was made and nothing failed
  bool changed = false;
  platform::fileinfo stood;
  std::optional<replacement> made;
  std::optional<descreader> r;
  descrec old, now;

  void run() {
    platform::filehandle f = platform::try_open_read(file);
    if (!f.open()) return;
    stood = platform::handle_info(f);
    if (!stood.isreg) return;
    made.emplace(file, std::nothrow);
    if (!made->made()) return;
    r.emplace(std::move(f));
    descwriter w(file, made, r->handle(), true);
    w.tolerate();
    passresult got = rewritepass(*r, w, name, change);
    if (w.failed()) return;
    changed = w.finish();
    if (w.failed() || (changed && !made->ready())) return;
    old = got.old;
    now = got.now;
    ready = true;
  }
};

descahead::descahead(const std::string &path, std::function<descrec(const descrec &)> change)
    : path_(path), work_(std::make_unique<work>()) {
  std::string dir = dirpart(path);
  work_->file = dir + descfilename;
  work_->name = path.substr(dir.size());
  work_->change = std::move(change);
  if (work_->name.find(' ') != std::string::npos) return; // changedesc says why, in finish
  t_ = platform::start_thread([w = work_.get()] { w->run(); });
}

descahead::~descahead() { wait(); }

void descahead::wait() {
  if (t_.joinable()) t_.join();
}

descrec descahead::finish() {
  std::string dir = dirpart(path_);
  work &w = *work_;
  dirlock lock(dir);
  wait();
  // The same file, standing as it was read: held open since, its number
  // cannot have gone to another file; a rewrite renames another over it,
  // and a write in place changes its size or times.
  if (!w.ready || !platform::stands_as(w.stood, platform::stat_path(w.file))) {
    w.made.reset();
    w.r.reset();
    return changedesc(path_, w.change);
  }
  dbg2("** dbg: appenddesc: " + w.file + " [" + path_ + "]");
  if (w.stood.size > static_cast<int64_t>(descbufsize)) problemline("WARNING! descript.ion file is larger than buffer.");
  platform::fileinfo stood = w.stood;
  if (w.changed) {
    w.made->commit(false); // flushed already where it must be
    stood = platform::stat_path(w.file);
  }
  remember(w.file, w.name, stood, lefttext(w.now));
  if (w.changed && w.stood.size >= asidesize) platform::close_aside(std::move(w.r->handle()));
  return w.old;
}

descrec appenddesc(const std::string &path, const descrec &rec) {
  std::string dir = dirpart(path);
  // The line is rec's, under rec's name, in path's directory.
  return changedesc(dir + rec.name, [&rec](const descrec &) { return rec; });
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
