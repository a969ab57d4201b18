#include "base/runstate.h"
#include "bot/filesearch.h"
#include "config/settings.h"
#include "support/boardmsg.h"
#include "support/inprocess.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::crlf;

namespace {

using lines = std::vector<std::string>;

bool countline(const std::string &t) {
  return t.rfind("search: ", 0) == 0 && t.size() > 9 && t.substr(t.size() - 9) == " matches.";
}

// The result lines of a search grouped by area in the order the areas
// came, the files of an area as a set: within a directory the listing's
// order is the file system's.
using grouped = std::vector<std::pair<std::string, std::set<std::string>>>;
grouped byarea(const lines &results) {
  grouped g;
  for (const std::string &t : results) {
    std::string rest = t.substr(8);
    std::string area = rest.substr(0, rest.find('/')), file = rest.substr(rest.find('/') + 1);
    if (g.empty() || g.back().first != area) g.push_back({area, {}});
    g.back().second.insert(file);
  }
  return g;
}

struct filesearch_ : testsupport::inprocess {
  uint32_t started = 0;
  std::vector<std::string> fifos;

  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.bbsdir = b.path("bbs");
    settings.node = 9;
    b.mkdir("tmp");
    b.mkdir("bbs");
    started = f_rqst;
  }
  void TearDown() override {
    // A failed test must not leave the worker waiting on a held area.
    for (auto &f : fifos) {
      int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    stopfilesearch();
    inprocess::TearDown();
  }

  void arealist(const lines &l) const { b.write("bbs/filedirg.000", crlf(l)); }
  std::string area(const std::string &name, const std::string &flags) const {
    return name + " " + b.path(name) + " " + flags;
  }
  // Files without content in the area directory.
  void files(const std::string &dir, const lines &names) const {
    for (auto &n : names) b.write(dir + "/" + n, "");
  }

  lines texts(long long node) const {
    lines out;
    for (auto &m : testsupport::boardread(b.path("tmp/bbbsmsg." + std::to_string(node)))) {
      EXPECT_EQ(m.fromnode, 9);
      out.push_back(m.text);
    }
    return out;
  }
  // What node has got once n count lines have come.
  lines replies(long long node, size_t n = 1) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      lines got = texts(node);
      size_t counts = 0;
      for (auto &t : got) counts += countline(t);
      if (counts >= n) return got;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "node " << node << " got " << counts << " of " << n << " count lines";
        return got;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  lines search(long long node, const std::string &keyword) {
    filesearch(node, keyword);
    return replies(node);
  }
  void clear(long long node) const { fs::remove(b.path("tmp/bbbsmsg." + std::to_string(node))); }

  // The area's descript.ion as a pipe: a search that reaches it waits
  // there until the test lets it go.
  std::string holdarea(const std::string &dir) {
    std::string p = b.path(dir + "/descript.ion");
    EXPECT_EQ(::mkfifo(p.c_str(), 0644), 0);
    fifos.push_back(p);
    return p;
  }
  // Waits until a search is held there; the open end then lets it go.
  int held(const std::string &fifo) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() > deadline) {
        EXPECT_GE(fd, 0) << "no search reached " << fifo;
        return fd;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The held search reads content; later ones find a plain file with it.
  // The plain file takes the name before the held search can see the end:
  // a later search that opened the pipe after it would wait for ever.
  void release(int fd, const std::string &fifo, const std::string &content) const {
    std::ofstream(fifo + ".new", std::ios::binary) << content;
    fs::rename(fifo + ".new", fifo);
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
  }
};

// The nice value of each thread of this process, by thread id.
std::map<std::string, int> threadnices() {
  std::map<std::string, int> nices;
  for (auto &t : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(t.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // After the name: state is field 3, nice field 19.
    for (int i = 3; i <= 19 && rest >> field; ++i) {}
    nices[t.path().filename().string()] = std::stoi(field);
  }
  return nices;
}

} // namespace

TEST(areaopen, r_first_or_w_second_after_the_first_at_sign) {
  struct {
    std::string line;
    bool open;
  } cases[] = {
      {"files /f @rw", true}, {"files /f @r-", true}, {"files /f @-w", true},
      {"files /f @r", true},  {"files /f @--", false}, {"files /f @w-", false},
      {"files /f @R", false}, {"files /f @-W", false}, {"files /f @", false},
      {"files /f @-", false}, {"files /f rw", false},  {"a@-- /f @rw", false},
  };
  for (auto &c : cases) EXPECT_EQ(areaopen(c.line), c.open) << c.line;
}

TEST(keywordtests, byte_for_byte_anywhere_and_never_empty) {
  EXPECT_TRUE(namecontains("x.zip", "zip"));
  EXPECT_TRUE(namecontains("x.zip", "x.zip"));
  EXPECT_FALSE(namecontains("Zip.txt", "zip"));
  EXPECT_FALSE(namecontains("x.zip", ""));
  EXPECT_FALSE(namecontains("zi", "zip"));
  EXPECT_TRUE(desccontains("Best zip tools", "zip"));
  EXPECT_TRUE(desccontains("Get it with zip", "zip"));
  EXPECT_TRUE(desccontains("K\x84yt\x84 zip", "\x84yt\x84"));
  EXPECT_FALSE(desccontains("Best ZIP tools", "zip"));
  EXPECT_FALSE(desccontains("Best zip tools", ""));
}

TEST_F(filesearch_, descriptions_match_and_names_only_without_one) {
  files("files", {"x.zip", "a.arj", "b.lzh", "Zip.txt", "nice.zip", ".zip", "DESCRIPT.ION"});
  b.mkdir("files/sub.zip");
  b.write("elsewhere/real.bin", "");
  fs::create_symlink(b.path("elsewhere/real.bin"), b.path("files/link.zip"));
  fs::create_symlink(b.path("elsewhere"), b.path("files/dirlink.zip"));
  b.write("files/descript.ion", crlf({"A.ARJ Best zip tools", "b.lzh Get it with zip",
                                      "nice.zip Nice", "descript.ion The zip list"}));
  files("closed", {"zip.zip"});
  files("last", {"y.zip", "Nice.txt"});
  b.write("last/descript.ion", "Nice.txt Nice\r\n");
  arealist({"", area("files", "@rw"), "", "", area("closed", "@--"), "", area("last", "@r-")});

  struct {
    std::string keyword;
    grouped found;
    std::string count;
  } cases[] = {
      {"zip",
       {{"files", {"x.zip", "a.arj", "b.lzh", "link.zip"}}, {"last", {"y.zip"}}},
       "search: 5 matches."},
      {"Zip", {{"files", {"Zip.txt"}}}, "search: 1 matches."},
      {"Nice", {{"files", {"nice.zip"}}, {"last", {"Nice.txt"}}}, "search: 2 matches."},
      {"rar", {}, "search: 0 matches."},
  };
  for (auto &c : cases) {
    lines got = search(3, c.keyword);
    clear(3);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), c.count) << c.keyword;
    got.pop_back();
    EXPECT_EQ(byarea(got), c.found) << c.keyword;
  }
  EXPECT_EQ(f_rqst - started, 4u);
}

TEST_F(filesearch_, the_last_area_is_searched_also_without_a_line_end) {
  files("first", {"a.zip"});
  files("last", {"z.zip"});
  for (std::string end : {"\r\n", "", "\n"}) {
    b.write("bbs/filedirg.000", area("first", "@rw") + "\r\n" + area("last", "@rw") + end);
    EXPECT_EQ(search(3, "zip"), (lines{"search: first/a.zip", "search: last/z.zip", "search: 2 matches."}));
    clear(3);
  }
}

TEST_F(filesearch_, a_missing_area_list_gives_zero_matches) {
  runstate.verbose = true;
  lines got;
  std::string out = output_of([&] { got = search(3, "zip"); });
  EXPECT_EQ(got, lines{"search: 0 matches."});
  EXPECT_EQ(out, "File search request: node: 3, \"zip\"\n" + b.path("bbs") + "/filedirg.000: no such file.\n" +
                     b.path("tmp") + "/bbbsmsg.3: no such file. non fatal.\n");
}

TEST_F(filesearch_, an_area_without_files_is_left_as_it_is) {
  files("new", {"a.zip"});
  files("shut", {"b.zip"});
  b.mkdir("subs/dir.zip");
  files("ro", {"c.zip"});
  b.write("ro/descript.ion", "c.zip Read-only zip\r\n");
  fs::permissions(b.path("ro/descript.ion"), fs::perms::owner_read | fs::perms::group_read);
  arealist({area("new", "@rw"), area("shut", "@--"), area("subs", "@rw"), area("gone", "@rw"),
            area("ro", "@rw")});
  EXPECT_EQ(search(3, "zip"), (lines{"search: new/a.zip", "search: ro/c.zip", "search: 2 matches."}));
  // Looked into: an empty descript.ion is left behind, a read-only one is
  // made writable for its owner. Nothing else is touched.
  EXPECT_EQ(b.read("new/descript.ion"), "");
  EXPECT_TRUE(b.exists("new/descript.ion"));
  EXPECT_NE(fs::status(b.path("ro/descript.ion")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_FALSE(b.exists("shut/descript.ion"));
  EXPECT_FALSE(b.exists("subs/descript.ion"));
  EXPECT_FALSE(fs::exists(b.path("gone")));
}

TEST_F(filesearch_, requests_while_a_search_runs_each_complete_unmixed) {
  files("a", {"a.zip", "a.arj"});
  files("held", {"h.zip", "h.arj"});
  files("z", {"z.zip", "z.arj"});
  std::string fifo = holdarea("held");
  arealist({area("a", "@rw"), area("held", "@rw"), area("z", "@rw")});

  filesearch(3, "zip");
  int fd = held(fifo);
  ASSERT_GE(fd, 0);
  // The first search is under way: two more come meanwhile, one of them
  // from the same node.
  filesearch(4, "arj");
  filesearch(3, "arj");
  EXPECT_EQ(f_rqst - started, 1u);
  release(fd, fifo, crlf({"h.zip A zip held", "h.arj An arj held"}));

  EXPECT_EQ(replies(3, 2), (lines{"search: a/a.zip", "search: held/h.zip", "search: z/z.zip",
                                  "search: 3 matches.", "search: a/a.arj", "search: held/h.arj",
                                  "search: z/z.arj", "search: 3 matches."}));
  EXPECT_EQ(replies(4), (lines{"search: a/a.arj", "search: held/h.arj", "search: z/z.arj",
                               "search: 3 matches."}));
  EXPECT_EQ(f_rqst - started, 3u);
}

TEST_F(filesearch_, a_stop_ends_the_search_between_two_files_and_drops_the_queue) {
  files("a", {"a.zip"});
  files("held", {"h.zip"});
  files("z", {"z.zip"});
  std::string fifo = holdarea("held");
  arealist({area("a", "@rw"), area("held", "@rw"), area("z", "@rw")});

  std::map<std::string, int> before = threadnices();
  filesearch(3, "zip");
  int fd = held(fifo);
  ASSERT_GE(fd, 0);
  // The worker runs at the lowest priority (a sanitizer may have started
  // a thread of its own meanwhile).
  size_t lowest = 0;
  for (auto &[tid, nice] : threadnices())
    if (!before.count(tid) && nice == 19) ++lowest;
  EXPECT_GE(lowest, 1u);
  filesearch(3, "arj");
  requestsearchstop();
  release(fd, fifo, crlf({"h.zip zip"}));
  stopfilesearch();
  EXPECT_EQ(texts(3), lines{"search: a/a.zip"});
  EXPECT_EQ(f_rqst - started, 1u);

  // A request after the stop gets a worker of its own again.
  clear(3);
  EXPECT_EQ(search(3, "zip"), (lines{"search: a/a.zip", "search: held/h.zip", "search: z/z.zip",
                                     "search: 3 matches."}));
}

// A request that comes after the worker was asked to stop, before it has
// ended, gets a worker of its own.
TEST_F(filesearch_, a_request_after_a_stop_was_asked_is_searched) {
  files("a", {"a.zip"});
  arealist({area("a", "@rw")});
  EXPECT_EQ(search(3, "zip"), (lines{"search: a/a.zip", "search: 1 matches."}));
  requestsearchstop();
  clear(3);
  EXPECT_EQ(search(3, "zip"), (lines{"search: a/a.zip", "search: 1 matches."}));
}
