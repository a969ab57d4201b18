// A power cut at any moment loses nothing. The board lies on a fresh ext4
// loop image; the real kelvra stops itself before each of its changes of
// the board's files (KELVRA_TEST_CUTS), and at each stop the file system
// commits its journal, as it does every commit= seconds, and the image file
// is copied: that copy, mounted with its journal replayed, is what a power
// cut at that moment leaves. Data that waits in the page cache (for
// vm.dirty_expire_centisecs) is not in it. On each copy the promises are
// checked: each upload whole in exactly one place; every line descript.ion
// had before; no leftover the next run would keep for want of a sweep; a
// caller's node message still in its file, in the bot's journal, or
// answered. Each case runs with the image
// mounted as by default (data=ordered, auto_da_alloc) and with
// data=writeback,noauto_da_alloc.
#include "support/boardmsg.h"
#include "support/daemonboard.h"
#include "support/loopimage.h"
#include "support/picturefile.h"
#include "support/pipelineboard.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Where this test's images and mount points lie, apart from other users
// of the machine.
std::string scratch() {
  static const std::string dir = [] {
    std::string d = "/var/tmp/kelvra-powercut-" + std::to_string(::getpid());
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

struct scratchgone {
  ~scratchgone() {
    std::error_code ec;
    fs::remove_all(scratch(), ec);
  }
};

std::string lowered(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool contains(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// The files of a directory (not below it), name and bytes; the test's own
// commit file left out.
std::vector<std::pair<std::string, std::string>> filesin(const std::string &dir) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (auto &e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name == ".cutcommit" || !e.is_regular_file(ec) || e.is_symlink(ec)) continue;
    out.push_back({name, readfile(e.path().string())});
  }
  return out;
}

// A file the board reads after a run: lines of text each ending in CR LF,
// never empty, never a NUL byte.
bool wholetext(const std::string &s) {
  return s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0 && s.find('\0') == std::string::npos;
}

// Flushes the file system holding path, as a board's files that were
// written long before a cut are on the disk.
void settle(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

// Where the board's directories are on the copies of the images.
struct disk {
  std::string board; // the board's root on the copy of the first image
  std::string other; // the copy of the second image, the found-dir; or empty
  std::string path(const std::string &rel) const {
    if (!other.empty() && (rel == "virus" || rel.starts_with("virus/"))) return other + rel.substr(5);
    return board + "/" + rel;
  }
};

// What a run must keep, and where it stood before.
struct promises {
  std::string name, bytes;                                // the upload; empty for the bot
  std::vector<std::pair<std::string, std::string>> lines; // area, a line it had before
  std::string soutbefore;
  std::string crossed, left; // across file systems: the found-dir and the upload directory
  std::string message;       // the caller's message to the bot
};

// The lines of the hook's log, one change each.
std::vector<std::string> loglines(const std::string &path) {
  std::vector<std::string> out;
  std::string text = readfile(path);
  for (size_t at = 0, nl; at < text.size(); at = nl + 1) {
    nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
  }
  return out;
}

bool hasline(const std::vector<std::string> &done, const std::string &line) {
  return std::find(done.begin(), done.end(), line) != done.end();
}

// The directories an upload may lie in.
const char *const places[] = {"upload", "files/text", "files/pics", "virus", "unknown"};

// The promises on one copy, given the changes the run had made (done);
// what broke.
std::vector<std::string> uploadkept(const disk &d, const promises &p, const std::vector<std::string> &done) {
  std::vector<std::string> broke;
  int whole = 0;
  for (std::string dir : places) {
    for (auto &[name, bytes] : filesin(d.path(dir))) {
      if (bytes == p.bytes) {
        ++whole;
        if (name.starts_with(".kelvra")) broke.push_back(dir + "/" + name + ": a hidden name of Kelvra's holds the upload");
        else if (dir != "upload" && !contains(lowered(readfile(d.path(dir + "/descript.ion"))), lowered(name) + " "))
          broke.push_back(dir + "/" + name + " lies there without its line");
      } else if (dir != "upload" && lowered(name) == lowered(p.name)) {
        broke.push_back(dir + "/" + name + " holds " + std::to_string(bytes.size()) + " bytes, not the upload's " +
                        std::to_string(p.bytes.size()));
      }
    }
  }
  std::string sout = readfile(d.path("work/sout5"));
  bool judged = wholetext(sout) && sout != p.soutbefore && sout.starts_with("ok\r\n");
  // Across file systems the copy has its name before the source goes:
  // from then until the source's directory is flushed it may lie in both.
  bool named = std::any_of(done.begin(), done.end(), [&p](const std::string &l) {
    return l == "link " + p.crossed + "/" + p.name;
  });
  bool between = !p.crossed.empty() && named && !hasline(done, "fsync " + p.left + "/");
  if (whole == 0) {
    // Before Kelvra flushed it, what the board wrote a moment ago may still
    // be in memory only: the board's, as long as it lies where it came.
    if (judged || !fs::exists(d.path("upload/" + p.name)))
      broke.push_back(std::string("the upload is lost") + (judged ? ", its verdict given" : ""));
  } else if (whole > 1 && !(whole == 2 && between)) {
    broke.push_back("the upload lies in " + std::to_string(whole) + " places");
  }
  for (auto &[area, line] : p.lines)
    // Names in any case, as the board's lists see them.
    if (!contains(lowered(readfile(d.path(area + "/descript.ion"))), lowered(line)))
      broke.push_back(area + "/descript.ion lost " + line.substr(0, line.size() - 2));
  // The result files may come back empty or as NUL bytes; whatever they
  // hold, the next run must not take a run cut short for one that ended,
  // or what it left in the work directory would stay for good.
  std::string srun = readfile(d.path("work/srun5"));
  bool ended = srun == "-\r\n" && wholetext(sout) && !sout.starts_with("crash\r\n");
  for (auto &[name, bytes] : filesin(d.path("work")))
    if (ended && name.starts_with(".kelvra-") && !name.starts_with(".kelvra-spare-"))
      broke.push_back("work/" + name + " would stay: srun and sout say the run ended");
  return broke;
}

// The caller's message to the bot: in the bot's file, in a journal of the
// bot's past the offset its name gives, or answered.
std::vector<std::string> messagekept(const disk &d, const promises &p) {
  for (auto &m : boardread(d.path("tmp/bbbsmsg.9")))
    if (m.fromnode == 4 && m.text == p.message) return {};
  for (auto &[name, bytes] : filesin(d.path("tmp"))) {
    if (!name.starts_with(".bbbsmsg.9.")) continue;
    size_t at = name.rfind('@');
    size_t from = at == std::string::npos ? 0 : std::stoul(name.substr(at + 1));
    if (bytes.size() >= from && contains(bytes.substr(from), boardrecord(4, 49, p.message))) return {};
  }
  for (auto &m : boardread(d.path("tmp/bbbsmsg.4")))
    if (m.fromnode == 9) return {};
  return {"the caller's message is in bbbsmsg.9, in no journal, and not answered"};
}

struct cutrun {
  int stops = 0;
  int status = -1;
  std::string out;
  std::vector<std::string> broke; // "before OP: what"
  std::vector<std::string> ops;   // "OP PATH", every change in its order
};

using checker = std::function<std::vector<std::string>(const disk &, const std::vector<std::string> &)>;

// Each image committed, copied and its copy mounted; check run on them.
std::vector<std::string> oncopies(const std::vector<const loopimage *> &images, const std::string &root,
                                  const std::vector<std::string> &done, const checker &check) {
  std::vector<std::unique_ptr<loopimage>> copies;
  disk d;
  for (size_t i = 0; i < images.size(); ++i) {
    std::string copy = scratch() + "/copy" + std::to_string(i) + ".img", at = scratch() + "/copy" + std::to_string(i);
    fs::create_directories(at);
    if (!copyimage(images[i]->image(), copy)) return {"cannot copy " + images[i]->image()};
    copies.push_back(std::make_unique<loopimage>(copy, at));
    if (!copies.back()->mounted()) return {copies.back()->why()};
    if (i == 0) d.board = at + root.substr(images[0]->dir().size());
    else d.other = at;
  }
  std::vector<std::string> broke = check(d, done);
  copies.clear();
  for (size_t i = 0; i < images.size(); ++i) ::unlink((scratch() + "/copy" + std::to_string(i) + ".img").c_str());
  return broke;
}

// kelvra run with args in root, stopped before each change of a file below
// root; at each stop every image commits its journal (as it would every
// commit= seconds) and the copies are checked. A run that has gone quiet
// for a while and whose work quiet() says is done gets SIGTERM (the bot).
cutrun runwithcuts(const std::vector<std::string> &args, const std::string &root,
                   const std::vector<const loopimage *> &images, const checker &check,
                   const std::function<bool()> &quiet = {}, bool lagging = false) {
  cutrun r;
  std::string log = scratch() + "/cut.log";
  ::unlink(log.c_str());
  ::setenv("KELVRA_TEST_CUTS", root.c_str(), 1);
  ::setenv("KELVRA_TEST_CUTLOG", log.c_str(), 1);
  kelvrachild child = startkelvra(args, root);
  ::unsetenv("KELVRA_TEST_CUTS");
  ::unsetenv("KELVRA_TEST_CUTLOG");
  ::close(child.in);
  std::thread reader([&r, fd = child.out] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    ::close(fd);
  });
  auto began = std::chrono::steady_clock::now(), lastop = began;
  bool termed = false;
  for (;;) {
    int st = 0;
    pid_t got = ::waitpid(child.pid, &st, WUNTRACED | WNOHANG);
    auto now = std::chrono::steady_clock::now();
    if (got == 0) {
      if (now - began > std::chrono::seconds(90)) {
        ::kill(child.pid, SIGKILL);
        r.broke.push_back("the run did not end");
      } else if (quiet && !termed && now - lastop > std::chrono::milliseconds(300) && quiet()) {
        ::kill(child.pid, SIGTERM);
        termed = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (got < 0) break;
    if (WIFSTOPPED(st)) {
      ++r.stops;
      std::vector<std::string> done = loglines(log);
      std::string next = done.empty() ? "?" : done.back();
      if (!done.empty()) done.pop_back();
      for (size_t i = 0; i < (lagging ? 1 : images.size()); ++i) images[i]->commit();
      for (const std::string &b : oncopies(images, root, done, check)) r.broke.push_back("before " + next + ": " + b);
      ::kill(child.pid, SIGCONT);
      lastop = std::chrono::steady_clock::now();
      continue;
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    break;
  }
  reader.join();
  std::vector<std::string> done = loglines(log);
  for (const loopimage *i : images) i->commit();
  for (const std::string &b : oncopies(images, root, done, check)) r.broke.push_back("after the run: " + b);
  r.ops = done;
  ::unlink(log.c_str());
  return r;
}

// What broke, each kind once: how often, and the first cut that showed it.
std::string firstfew(const std::vector<std::string> &broke) {
  std::vector<std::pair<std::string, std::pair<int, std::string>>> kinds; // what, (count, first cut)
  for (const std::string &b : broke) {
    size_t at = b.find(": ");
    std::string what = at == std::string::npos ? b : b.substr(at + 2), when = b.substr(0, at);
    auto k = std::find_if(kinds.begin(), kinds.end(), [&what](const auto &e) { return e.first == what; });
    if (k == kinds.end()) kinds.push_back({what, {1, when}});
    else ++k->second.first;
  }
  std::string out;
  for (auto &[what, seen] : kinds) out += "\n  " + what + " (" + std::to_string(seen.first) + " cuts, first " + seen.second + ")";
  return out;
}

// The board as it stands before the run: the board's upload written a
// moment ago (not flushed), everything else long on the disk.
struct uploadcase {
  const char *what;
  const char *name;
  std::function<void(pipelineboard &)> write; // the upload, by the board
  const char *lands;                          // where it goes
  bool otherdisk;                             // found-dir on a file system of its own
  // The found-dir's file system commits only when Kelvra flushes it, the
  // other one at every cut: the worst order two journals can take.
  bool lagging = false;
};

const uploadcase uploadcases[] = {
    {"a text moved by the .txt rule", "NOTES.TXT",
     [](pipelineboard &p) { p.b.write("upload/NOTES.TXT", std::string(3000, 'n') + "\r\n"); }, "files/text", false},
    {"a GIF moved to files/pics", "SHOT.GIF",
     [](pipelineboard &p) { p.b.write("upload/SHOT.GIF", pictures::gif("GIF89a", 64, 48, 0xF7) + std::string(5000, 'g')); },
     "files/pics", false},
    {"an infected ZIP into found-dir", "EVIL.ZIP",
     [](pipelineboard &p) { p.make_zip("upload/EVIL.ZIP", {{"eicar.com", eicar}, {"pad.txt", std::string(4000, 'p')}}); },
     "virus", false},
    {"an infected ZIP into a found-dir on another file system", "EVIL.ZIP",
     [](pipelineboard &p) { p.make_zip("upload/EVIL.ZIP", {{"eicar.com", eicar}, {"pad.txt", std::string(4000, 'p')}}); },
     "virus", true},
    {"an infected ZIP into a found-dir on another file system that commits late", "EVIL.ZIP",
     [](pipelineboard &p) { p.make_zip("upload/EVIL.ZIP", {{"eicar.com", eicar}, {"pad.txt", std::string(4000, 'p')}}); },
     "virus", true, true},
};

// As mounted by default, and the other way round: neither the data nor a
// file renamed over another written before the rename.
const char *const mounts[] = {"commit=60", "data=writeback,noauto_da_alloc,commit=60"};

// The board's root on a fresh image, made while TMPDIR names it.
template <class board> std::unique_ptr<board> boardon(const loopimage &img) {
  const char *was = std::getenv("TMPDIR");
  std::string saved = was ? was : "";
  ::setenv("TMPDIR", img.dir().c_str(), 1);
  auto b = std::make_unique<board>();
  if (was) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
  return b;
}

std::string mountname(const std::string &options) { return options.starts_with("data=writeback") ? "writeback" : "ordered"; }

std::string uploadcasename(const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
  const char *names[] = {"text", "gif", "infected_zip", "infected_zip_other_fs", "infected_zip_other_fs_late"};
  return std::string(names[std::get<0>(info.param)]) + "_" + mountname(mounts[std::get<1>(info.param)]);
}

class powercut_upload : public ::testing::TestWithParam<std::tuple<int, int>> {};
class powercut_bot : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(powercut_upload, each_upload_whole_in_one_place_and_every_line_kept) {
  scratchgone gone;
  const uploadcase &c = uploadcases[std::get<0>(GetParam())];
  std::string options = mounts[std::get<1>(GetParam())];
  std::string at = scratch() + "/disk";
  fs::create_directories(at);
  loopimage img(scratch() + "/disk.img", at, 24, "-b 1024", options);
  if (!img.mounted()) GTEST_SKIP() << "no loop image: " << img.why();
  auto pb = boardon<pipelineboard>(img);
  pipelineboard &p = *pb;
  std::unique_ptr<loopimage> other;
  if (c.otherdisk) {
    other = std::make_unique<loopimage>(scratch() + "/other.img", p.b.path("virus"), 16, "-b 1024", options);
    ASSERT_TRUE(other->mounted()) << other->why();
  }
  // A run before: the result files and their spares are there.
  p.b.write("upload/FIRST.TXT", "first\r\n");
  ASSERT_EQ(p.upload("FIRST.TXT").status, 0);
  promises keep;
  keep.lines = {{"files/text", "OTHER.TXT An older text\r\n"}, {"files/pics", "OLD.GIF An older picture\r\n"},
                {"virus", "OLD.ZIP Found before\r\n"}, {"upload", "WAITING.ZIP Another upload\r\n"}};
  for (auto &[area, line] : keep.lines) p.b.write(area + "/descript.ion", p.b.read(area + "/descript.ion") + line);
  p.b.write("upload/descript.ion", p.b.read("upload/descript.ion") + std::string(c.name) + " The caller's own words\r\n");
  std::string cfg = p.writeconfig();
  settle(img.dir());
  if (other) settle(other->dir());
  c.write(p);
  keep.name = c.name;
  keep.bytes = p.b.read(std::string("upload/") + c.name);
  keep.soutbefore = p.b.read("work/sout5");
  if (other) {
    keep.crossed = p.b.path("virus");
    keep.left = p.b.path("upload");
  }
  std::vector<const loopimage *> images = {&img};
  if (other) images.push_back(other.get());
  cutrun r = runwithcuts({"5", c.name, "sconf=" + cfg}, p.b.root(), images,
                         [&keep](const disk &d, const std::vector<std::string> &done) { return uploadkept(d, keep, done); },
                         {}, c.lagging);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_GT(r.stops, 5) << r.out;
  EXPECT_EQ(p.b.read(std::string(c.lands) + "/" + c.name), keep.bytes) << r.out;
  EXPECT_TRUE(r.broke.empty()) << c.what << ", " << mountname(options) << ": " << r.broke.size() << " of " << r.stops
                               << " cuts broke a promise:" << firstfew(r.broke);
  other.reset();
  pb.reset();
}

// A flush no promise needs costs every upload, on a file system that does
// not write a renamed file's data first most of all: there a clean ZIP
// flushes its working copy once, just before it takes the upload's place
// (not when it is made, nor the board's file copied in beside it), and a
// text moved by its rule is flushed once (not again for its verdict).
TEST(powercut_flushes, each_upload_flushed_once_and_no_working_copy_before_its_use) {
  scratchgone gone;
  std::string at = scratch() + "/disk";
  fs::create_directories(at);
  loopimage img(scratch() + "/disk.img", at, 24, "-b 1024", mounts[1]);
  if (!img.mounted()) GTEST_SKIP() << "no loop image: " << img.why();
  auto pb = boardon<pipelineboard>(img);
  pipelineboard &p = *pb;
  p.b.write("upload/FIRST.TXT", "first\r\n");
  ASSERT_EQ(p.upload("FIRST.TXT").status, 0);
  p.make_zip("upload/GOOD.ZIP", {{"readme.txt", std::string(4000, 'r')}});
  p.b.write("upload/NOTES.TXT", std::string(3000, 'n') + "\r\n");
  std::string cfg = p.writeconfig();
  auto nocheck = [](const disk &, const std::vector<std::string> &) { return std::vector<std::string>(); };
  struct flushcase {
    const char *name, *lands;
    std::vector<std::string> flushed; // of the upload and below work/, in order
  };
  const flushcase cases[] = {
      {"GOOD.ZIP", "upload", {"work/arc5/archive.zip", "upload/GOOD.ZIP"}},
      {"NOTES.TXT", "files/text", {"upload/NOTES.TXT"}},
  };
  for (const flushcase &c : cases) {
    cutrun r = runwithcuts({"5", c.name, "sconf=" + cfg}, p.b.root(), {}, nocheck);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(p.b.exists(std::string(c.lands) + "/" + c.name)) << r.out;
    std::vector<std::string> flushed;
    for (const std::string &op : r.ops)
      for (const char *under : {"/work/", "/upload/GOOD.ZIP", "/upload/NOTES.TXT", "/files/text/NOTES.TXT"})
        if (op.starts_with("fsync " + p.b.root()) && op.find(under, 6 + p.b.root().size()) != std::string::npos) {
          flushed.push_back(op.substr(7 + p.b.root().size()));
          break;
        }
    EXPECT_EQ(flushed, c.flushed) << c.name;
  }
  pb.reset();
}

INSTANTIATE_TEST_SUITE_P(cases, powercut_upload,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(uploadcases))),
                                            ::testing::Range(0, static_cast<int>(std::size(mounts)))),
                         uploadcasename);

// The bot takes a caller's message that is on the disk and answers it.
TEST_P(powercut_bot, a_callers_message_is_in_its_file_in_the_journal_or_answered) {
  scratchgone gone;
  std::string options = mounts[GetParam()];
  std::string at = scratch() + "/disk";
  fs::create_directories(at);
  loopimage img(scratch() + "/disk.img", at, 16, "-b 1024", options);
  if (!img.mounted()) GTEST_SKIP() << "no loop image: " << img.why();
  auto db = boardon<daemonboard>(img);
  promises keep;
  keep.message = "hello dude";
  ASSERT_TRUE(boardsend(db->msgfile(botnode), 4, 49, keep.message));
  settle(img.dir());
  std::string answers = db->msgfile(4), root = db->b.root();
  auto answered = [&] {
    std::error_code ec;
    for (auto &e : fs::directory_iterator(root + "/tmp", ec))
      if (e.path().filename().string().starts_with(".bbbsmsg.9.")) return false;
    return !boardread(answers).empty();
  };
  cutrun r = runwithcuts(db->args({}), root, {&img},
                         [&keep](const disk &d, const std::vector<std::string> &) { return messagekept(d, keep); }, answered);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_GT(r.stops, 2) << r.out;
  EXPECT_FALSE(boardread(answers).empty()) << r.out;
  EXPECT_TRUE(r.broke.empty()) << "the bot, " << mountname(options) << ": " << r.broke.size() << " of " << r.stops
                               << " cuts broke a promise:" << firstfew(r.broke);
  db.reset();
}

INSTANTIATE_TEST_SUITE_P(cases, powercut_bot, ::testing::Range(0, static_cast<int>(std::size(mounts))),
                         [](const auto &info) { return mountname(mounts[info.param]); });
