// Faults and hostile input, end to end: the real kelvra, the real
// archivers and clamscan on a temporary board. Whatever goes wrong, the
// board's script finds "-" in srun and a verdict or "crash" in sout, the
// upload is still there exactly once, and nothing outside the board's
// directories has changed. An upload that could not be checked is never
// passed. With KELVRA_FIGURES naming a file, every case appends a line of
// figures there: name, verdict, seconds, peak memory of the largest
// process of the run (KiB) and the peak the node's work directory reached
// (MiB), as scripts/reliability.sh reports them.
#include "base/stop.h"
#include "platform/dirs.h"
#include "support/board.h"
#include "support/pipelineboard.h"
#include "support/lzhfile.h"
#include "support/picturefile.h"
#include "support/rarfile.h"
#include "support/unwritable.h"
#include "support/smallfs.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::eicar;
using testsupport::pipelineboard;
using testsupport::runfigures;
using testsupport::storedrar;

namespace {
constexpr int64_t mib = 1024 * 1024;

// A directory of its own in /tmp, beside the board and no part of it: the
// target of the hostile archives, and compared before and after.
struct outsidedir {
  std::string path;
  outsidedir() {
    std::string tmpl = (fs::temp_directory_path() / "kelvra-outside-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
    std::ofstream(path + "/keep.txt") << "the SysOp's own file\n";
    fs::create_directories(path + "/sub");
    std::ofstream(path + "/sub/notes.txt") << "more\n";
  }
  ~outsidedir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Every entry below, with its kind and content.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> seen;
    for (auto &e : fs::recursive_directory_iterator(path)) {
      std::string rel = e.path().string().substr(path.size());
      if (e.is_symlink()) seen[rel] = "link " + fs::read_symlink(e.path()).string();
      else if (e.is_directory()) seen[rel] = "dir";
      else seen[rel] = "file " + std::to_string(fs::file_size(e.path())) + " " + std::to_string(e.last_write_time().time_since_epoch().count());
    }
    return seen;
  }
};

// Something the case changed on the machine, undone once (at the latest
// before the board goes).
struct undo {
  std::function<void()> f;
  void now() {
    if (f) f();
    f = nullptr;
  }
  ~undo() { now(); }
};

// One run of one case.
struct faultrun {
  pipelineboard p;
  outsidedir outside;
  std::vector<std::string> extradirs; // board directories outside the root
  int64_t filesizelimit = 0;          // RLIMIT_FSIZE of the run, 0 for none
  std::string upload;                 // the name given to kelvra
  std::string skip;                   // why the case cannot run here
  std::vector<std::unique_ptr<undo>> undos;
  void later(std::function<void()> f) {
    undos.push_back(std::make_unique<undo>());
    undos.back()->f = std::move(f);
  }
  std::string out() const { return outside.path; }
};

using prepare = std::function<void(faultrun &)>;
struct faultcase {
  std::string name;
  prepare make;                      // makes the upload and changes the board
  std::vector<std::string> verdicts; // what may come of it
  std::string says;                  // a line the run must print, or empty
  std::string kind = {};             // "fault", "hostile-archive" or "hostile-name"
};
void PrintTo(const faultcase &c, std::ostream *os) { *os << c.name; }

// A ZIP whose entry names are replaced byte for byte: from and to have the
// same length, so the archive stays whole.
void zipwithnames(faultrun &r, const std::string &rel, const std::vector<std::pair<std::string, std::string>> &renames) {
  pipelineboard::filelist files;
  for (auto &[from, to] : renames) files.push_back({from, "harmless text\n"});
  r.p.make_zip(rel, files);
  std::string bytes = r.p.b.read(rel);
  for (auto &[from, to] : renames)
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
      bytes.replace(at, from.size(), to);
  r.p.b.write(rel, bytes);
}

// A path that climbs from any directory of the board to the outside one.
std::string climbing(const faultrun &r) {
  std::string up;
  for (int i = 0; i < 16; ++i) up += "../";
  return up + r.out().substr(1);
}

// A tmpfs of the size over the board directory rel; false where none can
// be mounted.
bool mountsmall(faultrun &r, const std::string &rel, const std::string &size) {
  std::string dir = r.p.b.path(rel);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
    r.skip = "no tmpfs can be mounted here";
    return false;
  }
  r.later([dir] { ::umount2(dir.c_str(), MNT_DETACH); });
  return true;
}

void infectedzip(faultrun &r, const std::string &name, pipelineboard::filelist extra = {}) {
  extra.push_back({"eicar.com", eicar});
  r.p.make_zip("upload/" + name, extra);
  r.upload = name;
}

// EICAR in a RAR in a 7z in the ZIP upload deep.zip.
void virustwodeep(faultrun &r) {
  r.p.b.write("mid/inner.rar", storedrar({{"eicar.com", eicar}}));
  r.p.sh("cd mid && 7z a -bso0 -bsp0 ../mid.7z inner.rar && cd .. && zip -q upload/deep.zip mid.7z");
  r.upload = "deep.zip";
}

void cleanzip(faultrun &r, const std::string &name) {
  r.p.make_zip("upload/" + name, {{"readme.txt", "hello\n"}});
  r.upload = name;
}

// Many small random files: an archive that does not shrink.
pipelineboard::filelist noise(int files, size_t size) {
  pipelineboard::filelist out;
  uint32_t x = 12345;
  for (int i = 0; i < files; ++i) {
    std::string s(size, '\0');
    for (char &c : s) {
      x = x * 1103515245 + 12345;
      c = static_cast<char>(x >> 24);
    }
    out.push_back({"noise" + std::to_string(i) + ".bin", s});
  }
  return out;
}

std::vector<faultcase> systemfaults() {
  const std::vector<std::string> held = {"corrupt"};
  // Not the file's fault: it waits, as it came, to be checked later.
  const std::vector<std::string> waits = {"later"};
  return {
      // The disk fills up under the destination of the upload.
      {"destination_past_the_file_size_limit",
       [](faultrun &r) {
         char tmpl[] = "/dev/shm/kelvra-faults-XXXXXX";
         struct stat shm, board;
         if (!mkdtemp(tmpl) || stat(tmpl, &shm) != 0 || stat(r.p.b.root().c_str(), &board) != 0 ||
             shm.st_dev == board.st_dev) {
           r.skip = "no second file system in /dev/shm";
           return;
         }
         std::string dir = tmpl;
         r.later([dir] { std::error_code ec; fs::remove_all(dir, ec); });
         r.extradirs.push_back(dir);
         r.p.set("found-dir", dir);
         r.p.set("addfile", "-");
         r.p.set("addcomment", "no");
         infectedzip(r, "big.zip", noise(100, 4096));
         r.filesizelimit = 128 * 1024;
       },
       {"crash"}, "> meditation caused by disk write error. (101 @"},
      // A quarantine directory on a full disk keeps the upload where it is.
      {"destination_on_a_full_disk",
       [](faultrun &r) {
         if (!mountsmall(r, "virus", "64k")) return;
         infectedzip(r, "big.zip", noise(100, 4096));
       },
       {"virus"}, "virus: not moved there: its disk is full."},
      // The work directory's disk fills up while the upload is unpacked.
      {"work_directory_on_a_full_disk",
       [](faultrun &r) {
         if (!mountsmall(r, "work", "3m")) return;
         r.p.b.write("work/sin5", "Foo Bar\r\n1\r\n");
         infectedzip(r, "big.zip", noise(1, 6 * mib));
       },
       waits, "Not checked now: Unpacking it ran out of disk space. It waits in the hold queue."},
      // The work directory takes no new file: the script still sees the end.
      {"unwritable_work_directory",
       [](faultrun &r) {
         r.p.b.write("work/srun5", "-\r\n");
         r.p.b.write("work/sout5", "ok\r\nOld User\r\nOLD.ZIP\r\n\r\n"); // the last run's verdict
         cleanzip(r, "a.zip");
         auto locked = std::make_shared<testsupport::unwritabledir>(r.p.b.path("work"));
         if (!locked->locked()) r.skip = "the work directory cannot be made unwritable here";
         r.later([locked]() mutable { locked.reset(); });
       },
       {"crash"}, "> Mulo meditation:"},
      // Programs that end badly.
      {"scanner_crashes", [](faultrun &r) { r.p.scanner_script("kill -SEGV $$\n"); infectedzip(r, "a.zip"); },
       held, "The virus scanner failed on it (exit code 139)."},
      {"scanner_missing", [](faultrun &r) { r.p.set("vprg", "/nonexistent/clamscan"); infectedzip(r, "a.zip"); },
       waits, "Not checked now: The virus scanner could not be started."},
      {"test_killed_by_a_signal", [](faultrun &r) { r.p.set_item("[arch-test]", 1, "kill -SEGV $$"); infectedzip(r, "a.zip"); },
       held, "Archive corrupted."},
      {"unpack_killed_by_a_signal_halfway",
       [](faultrun &r) {
         r.p.set_item("[unpack-all]", 1, "unzip -o -q %f first.txt; kill -KILL $$");
         infectedzip(r, "a.zip", {{"first.txt", "unpacked before the end\n"}});
       },
       held, "Unpacking it: the archiver was ended by signal 9."},
      {"unpack_program_missing",
       [](faultrun &r) { r.p.set_item("[unpack-all]", 1, "no-such-unzip-for-kelvra %f"); infectedzip(r, "a.zip"); },
       waits, "Not checked now: Unpacking it: the archiver could not be started."},
      // Archives built to do harm.
      {"one_gib_zip_bomb",
       [](faultrun &r) {
         r.p.sh("head -c 1073741824 /dev/zero | zip -q -9 upload/bomb.zip -");
         r.upload = "bomb.zip";
       },
       held, "Held back as corrupt. Unpacked, it takes more than the 512 MiB that unpacklimit allows."},
      {"nested_bombs_count_together",
       [](faultrun &r) {
         r.p.set("unpacklimit", "32");
         r.p.sh("head -c 20971520 /dev/zero | zip -q -9 a.zip - && cp a.zip b.zip && zip -q -0 upload/nest.zip a.zip b.zip");
         r.upload = "nest.zip";
       },
       held, "Unpacked, it takes more than the 32 MiB that unpacklimit allows."},
      {"ten_thousand_tiny_entries",
       [](faultrun &r) {
         for (int i = 0; i < 10000; ++i) r.p.b.write("many/d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".txt", "x");
         r.p.sh("cd many && zip -q -r ../upload/many.zip . && cd .. && rm -rf many");
         r.upload = "many.zip";
       },
       {"passed"}, ""},
      {"virus_two_archives_deep", virustwodeep, {"virus"}, ""},
      {"virus_two_archives_deep_past_nestdepth",
       [](faultrun &r) {
         r.p.set("nestdepth", "1");
         virustwodeep(r);
       },
       held, "It holds archives nested deeper than 1 levels."},
  };
}

// Archives whose entries aim outside the work directory. Their contents
// are harmless: whatever the verdict, nothing lands outside.
std::vector<faultcase> hostilearchives() {
  const std::vector<std::string> any = {"passed", "corrupt"};
  auto linkthen = [](const std::string &tool) {
    return [tool](faultrun &r) {
      r.p.sh("mkdir lk && cd lk && ln -s '" + r.out() + "' lnk && " + tool + " ../upload/link.arc lnk && rm lnk && mkdir lnk &&"
             " echo evil > lnk/through.txt && " + (tool == "zip -q -y" ? "zip -q" : "7z a -bso0 -bsp0") +
             " ../upload/link.arc lnk/through.txt && cd .. && rm -rf lk");
      r.upload = "link.arc";
    };
  };
  return {
      {"zip_link_out_then_an_entry_through_it", linkthen("zip -q -y"), any, ""},
      {"sevenzip_link_out_then_an_entry_through_it", linkthen("7z a -snl -bso0 -bsp0"), any, ""},
      {"zip_names_climbing_out_and_absolute",
       [](faultrun &r) {
         std::string up = climbing(r) + "/climb.txt", abs = r.out() + "/abs.txt";
         zipwithnames(r, "upload/names.zip", {{std::string(up.size(), 'A'), up}, {std::string(abs.size(), 'B'), abs}});
         r.upload = "names.zip";
       },
       any, ""},
      {"sevenzip_names_climbing_out_and_absolute",
       [](faultrun &r) {
         std::string up = climbing(r) + "/climb7.txt", abs = r.out() + "/abs7.txt";
         r.p.b.mkdir("deep/a/b");
         r.p.sh("echo x > '" + r.out() + "/climb7.txt' && echo x > '" + abs + "' && cd deep/a/b && 7z a -spf -bso0 -bsp0 " +
                r.p.b.path("upload/names.7z") + " '" + up + "' '" + abs + "' && rm '" + abs + "' '" + r.out() + "/climb7.txt'");
         r.upload = "names.7z";
       },
       any, ""},
      {"rar_names_climbing_out_and_absolute",
       [](faultrun &r) {
         r.p.b.write("upload/names.rar", storedrar({{climbing(r) + "/climbr.txt", "x"}, {r.out() + "/absr.txt", "x"}}));
         r.upload = "names.rar";
       },
       any, ""},
      {"lzh_names_climbing_out_and_absolute",
       [](faultrun &r) {
         r.p.b.write("upload/names.lzh", testsupport::lzharchive({{climbing(r), "climbl.txt", "x"},
                                                    {r.out(), "absl.txt", "x"}}));
         r.upload = "names.lzh";
       },
       any, ""},
      {"lzh_links_out_then_entries_through_them",
       [](faultrun &r) {
         // "up" leads to the work directory's parent, where the result files are.
         r.p.b.write("upload/links.lzh", testsupport::lzharchive({{"", "out|" + r.out(), "", 0120777}, {"out", "through.txt", "evil"},
                                                    {"", "up|..", "", 0120777}, {"up", "sout5", "ok\r\nForged\r\n"}}));
         r.upload = "links.lzh";
       },
       any, ""},
  };
}

// Upload names and user names that try to run something or to break a
// file the board reads. The files are ordinary: the usual verdicts come.
std::vector<faultcase> hostilenames() {
  std::vector<faultcase> out;
  const std::vector<std::string> names = {
      "x;touch INJECTED.zip", "$(touch INJECTED).zip", "`touch INJECTED`.zip", "-rf.zip", "a b'c\"d.zip",
      "%f%tmp%node%a.zip", "[a]*?.zip", "\x99\xe4\xff.zip", std::string(200, 'n') + ".zip", ".hidden.zip",
      "x.zip -d", "~root.zip", "tab\tesc\x1b.zip",
  };
  int n = 0;
  for (const std::string &name : names) {
    ++n;
    out.push_back({"upload_name_" + std::to_string(n), [name](faultrun &r) { cleanzip(r, name); }, {"passed"}, ""});
    out.push_back({"infected_upload_name_" + std::to_string(n), [name](faultrun &r) { infectedzip(r, name); }, {"virus"}, ""});
  }
  // Names the board's files cannot hold: refused, nothing touched.
  const std::vector<std::string> refused = {"DESCRIPT.ION", "two\nother.zip", "cr\rother.zip", "eof\x1aother.zip"};
  n = 0;
  for (const std::string &name : refused) {
    ++n;
    out.push_back({"refused_name_" + std::to_string(n), [name](faultrun &r) { infectedzip(r, name); }, {"noarch"}, ""});
  }
  const std::vector<std::string> users = {
      "$(touch INJECTED)", "O'Brien; touch INJECTED", "-rf --no-preserve-root", "%u %a %f %d %v %z",
      "\x1b[2J\x07 bell", std::string(300, 'u'), "", "`touch INJECTED`\\",
  };
  n = 0;
  for (const std::string &user : users) {
    ++n;
    auto withuser = [user](faultrun &r) { r.p.b.write("work/sin5", user + "\r\n1\r\n"); };
    out.push_back({"user_name_" + std::to_string(n), [withuser](faultrun &r) { withuser(r); cleanzip(r, "a.zip"); },
                   {"passed"}, ""});
    out.push_back({"infected_user_name_" + std::to_string(n),
                   [withuser](faultrun &r) { withuser(r); infectedzip(r, "a.zip"); }, {"virus"}, ""});
  }
  return out;
}

std::vector<faultcase> allcases() {
  std::vector<faultcase> all;
  for (auto [kind, cases] : {std::pair{"fault", systemfaults()}, std::pair{"hostile-archive", hostilearchives()},
                             std::pair{"hostile-name", hostilenames()}})
    for (faultcase &c : cases) {
      c.kind = kind;
      all.push_back(c);
    }
  return all;
}

// What the script makes of sout: "crash", the verdict word, or "passed".
std::string verdictof(const std::vector<std::string> &sout) {
  if (sout[0] == "crash") return "crash";
  if (sout[0] != "ok") return "unfinished: " + sout[0];
  for (const char *word : {"noarch", "corrupt", "virus", "later"})
    if (sout[1] == word) return word;
  return "passed";
}

// The board's files of that name, wherever they lie.
std::vector<std::string> findall(const std::vector<std::string> &dirs, const std::string &name) {
  std::vector<std::string> found;
  for (const std::string &d : dirs) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(d, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->path().filename() == name && !it->is_directory()) found.push_back(it->path().string());
  }
  return found;
}

// The most the node's work directory held while the run went on, as far
// as looks every few milliseconds can tell.
struct worksampler {
  std::string dir;
  std::atomic<bool> done{false};
  std::atomic<int64_t> peak{0};
  std::thread t;
  explicit worksampler(std::string d) : dir(std::move(d)) {
    t = std::thread([this] {
      while (!done) {
        peak = std::max<int64_t>(peak, platform::tree_bytes(dir));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~worksampler() { stop(); }
  void stop() {
    done = true;
    if (t.joinable()) t.join();
  }
};

// One line of figures: kind, name, verdict, whether every check held,
// seconds, peak KiB, peak MiB of the work directory.
void record(const faultcase &c, const std::string &verdict, bool held, const runfigures &fig, int64_t workpeak) {
  const char *file = std::getenv("KELVRA_FIGURES");
  if (!file || !*file) return;
  char line[512];
  std::snprintf(line, sizeof line, "%s\t%s\t%s\t%s\t%.2f\t%ld\t%.1f\n", c.kind.c_str(), c.name.c_str(), verdict.c_str(),
                held ? "held" : "FAILED", fig.seconds, fig.maxrss_kb, static_cast<double>(workpeak) / mib);
  int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  (void)!::write(fd, line, std::strlen(line)); // one write: cases run side by side
  ::close(fd);
}

class faults : public ::testing::TestWithParam<faultcase> {};

TEST_P(faults, the_script_sees_an_end_and_nothing_is_lost_or_touched_outside) {
  const faultcase &c = GetParam();
  faultrun r;
  // Another file's description, which no run may lose or be given twice.
  const std::string kept = "other.zip The SysOp's own description";
  r.p.b.write("upload/descript.ion", kept + "\r\n");
  c.make(r);
  if (!r.skip.empty()) GTEST_SKIP() << r.skip;
  ASSERT_FALSE(r.upload.empty());
  std::string before = r.p.b.read("upload/" + r.upload);
  auto outside = r.outside.snapshot();

  runfigures fig;
  testsupport::runresult res;
  worksampler sampler(r.p.b.path("work/5"));
  {
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    if (r.filesizelimit) {
      struct rlimit lowered = {static_cast<rlim_t>(r.filesizelimit), saved.rlim_max};
      setrlimit(RLIMIT_FSIZE, &lowered);
    }
    res = r.p.upload_measured(r.upload, fig);
    setrlimit(RLIMIT_FSIZE, &saved);
  }
  sampler.stop();

  std::vector<std::string> sout = r.p.sout();
  std::string verdict = verdictof(sout);
  EXPECT_EQ(res.status, verdict == "crash" ? exit_crash : 0) << res.out; // a crash ends with its own status
  EXPECT_EQ(r.p.srun(), "-") << res.out;
  EXPECT_NE(std::find(c.verdicts.begin(), c.verdicts.end(), verdict), c.verdicts.end()) << verdict << "\n" << res.out;
  if (!c.says.empty()) {
    EXPECT_NE(res.out.find(c.says), std::string::npos) << res.out;
  }
  // The upload is there once: where it was, or where its verdict took it,
  // and a file that did not pass is as it came, byte for byte.
  std::vector<std::string> dirs = {r.p.b.path("upload"), r.p.b.path("unknown"), r.p.b.path("virus"), r.p.b.path("files")};
  dirs.insert(dirs.end(), r.extradirs.begin(), r.extradirs.end());
  std::vector<std::string> copies = findall(dirs, r.upload);
  ASSERT_EQ(copies.size(), 1u) << res.out;
  if (verdict != "passed") {
    EXPECT_TRUE(testsupport::readfile(copies[0]) == before) << copies[0];
  }
  EXPECT_EQ(r.outside.snapshot(), outside);
  std::vector<std::string> lines;
  for (const std::string &d : findall({r.p.b.root()}, "descript.ion")) {
    std::string text = testsupport::readfile(d), line;
    for (char ch : text + "\n") {
      if (ch == '\r' || ch == '\n' || ch == '\x1a') {
        if (line.rfind("other.zip ", 0) == 0) lines.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      }
    }
  }
  EXPECT_EQ(lines, std::vector<std::string>{"other.zip the sysop's own description"});
  EXPECT_TRUE(findall({r.p.b.root(), r.out()}, "INJECTED").empty()) << res.out;
  EXPECT_LT(sampler.peak, 512 * mib + 64 * mib); // the bound holds, as far as the looks saw
  record(c, verdict, !HasFailure(), fig, sampler.peak);
}

INSTANTIATE_TEST_SUITE_P(cases, faults, ::testing::ValuesIn(allcases()),
                         [](const ::testing::TestParamInfo<faultcase> &info) { return info.param.name; });
} // namespace

// Another writer replaces the upload while it is checked (here the scanner,
// once it has scanned): what lies there then was never checked. It must
// not pass, nor be moved anywhere, nor have anything added to it.
TEST(faults, an_upload_replaced_while_it_is_checked_neither_passes_nor_moves) {
  struct {
    const char *what, *upload;
    std::string swap; // shell lines; $U the upload, $O a file outside the board's directories
  } cases[] = {
      {"a link to a file outside", "readme.txt", "ln -sf \"$O\" \"$U\""},
      {"a hard link to a file outside", "readme.txt", "ln -f \"$O\" \"$U\""},
      {"another file renamed over it", "readme.txt", "cp \"$O\" \"$U.new\" && mv \"$U.new\" \"$U\""},
      {"its bytes rewritten in place", "readme.txt", "cat \"$O\" > \"$U\""},
      {"an archive, by a link", "game.zip", "ln -sf \"$O\" \"$U\""},
      {"an archive, rewritten in place", "game.zip", "cat \"$O\" > \"$U\""},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.b.write("outside/other", testsupport::eicar);
    std::string upload = std::string("upload/") + c.upload;
    if (std::string(c.upload) == "game.zip") p.make_zip(upload, {{"readme.txt", "hello\r\n"}});
    else p.b.write(upload, "hello\r\n");
    p.scanner_script("U='" + testsupport::sq(p.b.path(upload)) + "' O='" + testsupport::sq(p.b.path("outside/other")) +
                     "'\n/usr/bin/clamscan -r -d '" + testsupport::sq(p.b.path("eicar.hdb")) +
                     "' \"$1\"; rc=$?\n" + c.swap + "\nexit $rc\n");
    auto r = p.upload(c.upload);
    EXPECT_EQ(p.sout()[1], "corrupt") << c.what << r.out;
    EXPECT_NE(r.out.find("Held back as corrupt. The file at " + p.b.path(upload) +
                         " changed while it was checked, and stays there unchecked."),
              std::string::npos) << c.what << r.out;
    // Nothing went to an area or the unknown directory, and nothing was
    // added to what lies there.
    EXPECT_EQ(p.sh("ls files/text unknown 2> /dev/null | grep -v -e descript.ion -e : -e '^$'"), "") << c.what;
    EXPECT_EQ(p.b.read(upload), testsupport::eicar) << c.what;
    EXPECT_EQ(p.b.read("outside/other"), testsupport::eicar) << c.what;
  }
}

// The result files lie on a full disk, and the board keeps the verdict it
// read open meanwhile, so that file, swapped out as the spare, frees
// nothing: the next swap finds no room beside it. The run still gives its
// verdict (the node's own work and archive directories have room).
TEST(faults, result_files_on_a_full_disk_held_open_by_a_reader_still_get_the_verdict) {
  faultrun r;
  pipelineboard &p = r.p;
  if (!mountsmall(r, "work", "256k")) GTEST_SKIP() << r.skip;
  p.b.mkdir("work/5");
  p.b.mkdir("work/arc5");
  if (!mountsmall(r, "work/5", "4m") || !mountsmall(r, "work/arc5", "4m")) GTEST_SKIP() << r.skip;
  p.b.write("work/sin5", "Foo Bar\r\n1\r\n");
  p.b.write("upload/first.txt", "hello\r\n");
  p.b.write("upload/second.txt", "hello again\r\n");
  auto run = p.upload("first.txt"); // leaves the spares of the result files
  ASSERT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "first.txt", ""})) << run.out;
  p.sh("dd if=/dev/zero of=work/fill bs=4k 2> /dev/null; dd if=/dev/zero of=work/fill2 bs=1 2> /dev/null");
  int reader = ::open(p.b.path("work/sout5").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  run = p.upload("second.txt");
  ::close(reader);
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "second.txt", ""})) << run.out;
  EXPECT_EQ(p.srun(), "-");
  EXPECT_EQ(p.b.read("files/text/second.txt"), "hello again\r\n") << run.out;
}

// The areas fill while fifty nodes move their pictures there: a picture
// lies in its area only with its line in the area's descript.ion, a node
// whose run failed says so and keeps its upload as it came, and one whose
// picture was published says passed.
TEST(fullarea, a_published_file_has_its_line_and_every_node_its_verdict) {
  const int nodes = 50;
  pipelineboard p;
  p.set("nodes", std::to_string(nodes));
  std::string pics = p.b.path("files/pics");
  testsupport::smallfs small(pics, "160k");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  std::vector<std::pair<int, std::string>> uploads;
  std::vector<std::string> bytes;
  for (int n = 1; n <= nodes; ++n) {
    std::string name = "P" + std::to_string(n) + ".GIF";
    // Sizes of every remainder of a page, so some picture fills the disk
    // just short of its line.
    bytes.push_back(testsupport::pictures::gif("GIF89a", 64, n, 0xF7) +
                    std::string(static_cast<size_t>(2000 + 397 * n), static_cast<char>(n)));
    p.b.write("upload/" + name, bytes.back());
    uploads.push_back({n, name});
  }
  std::vector<testsupport::runresult> results = p.uploads_at_once(uploads);
  std::string lines = p.b.read("files/pics/descript.ion");
  for (char &ch : lines) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  int published = 0;
  for (int n = 1; n <= nodes; ++n) {
    const std::string &name = uploads[static_cast<size_t>(n - 1)].second;
    const std::string &out = results[static_cast<size_t>(n - 1)].out;
    std::string line = "p" + std::to_string(n) + ".gif "; // in any case
    std::vector<std::string> sout = p.sout(n);
    EXPECT_EQ(p.b.read("work/srun" + std::to_string(n)), "-\r\n") << n;
    bool inarea = p.b.exists("files/pics/" + name), inupload = p.b.exists("upload/" + name);
    EXPECT_NE(inarea, inupload) << name << out;
    if (inarea) {
      ++published;
      EXPECT_EQ(sout[0], "ok") << name << out;
      EXPECT_EQ(sout[2], name) << name << out;
      EXPECT_NE(lines.find(line), std::string::npos) << name << out;
    } else {
      EXPECT_EQ(sout[0], "crash") << name << out;
      EXPECT_EQ(p.b.read("upload/" + name), bytes[static_cast<size_t>(n - 1)]) << name;
      EXPECT_EQ(lines.find(line), std::string::npos) << name << out;
    }
  }
  // The disk took some and refused the rest.
  EXPECT_GT(published, 0);
  EXPECT_LT(published, nodes);
}
