// The archivers are confined to their node's directories, end to end: the
// real kelvra, arj and the other archivers of the example, and clamscan.
// Debian's arj writes an entry "a/../../x" outside the directory it
// unpacks into; confined, it cannot.
#include "support/board.h"
#include "support/kelvrarun.h"
#include "support/pipelineboard.h"
#include "support/zipfile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <gtest/gtest.h>

using testsupport::lines_of;
using testsupport::pipelineboard;

namespace {
uint32_t le(const std::string &s, size_t at, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(k)]);
  return v;
}

// The ARJ archive with from replaced by to (as long) in every stored name,
// each header's CRC made right again. arj itself will not store such a
// name: it loops on a path that begins with a dot.
std::string renamed(std::string arj, const std::string &from, const std::string &to) {
  size_t at = 0;
  for (bool mainheader = true; at + 4 <= arj.size() && le(arj, at, 2) == 0xea60; mainheader = false) {
    size_t size = le(arj, at + 2, 2);
    if (size == 0) break; // the end of the archive
    std::string header = arj.substr(at + 4, size);
    for (size_t p; (p = header.find(from)) != std::string::npos;) header.replace(p, from.size(), to);
    uint32_t crc = testsupport::crc32of(header);
    arj.replace(at + 4, size, header);
    for (int k = 0; k < 4; ++k) arj[at + 4 + size + static_cast<size_t>(k)] = static_cast<char>(crc >> (8 * k));
    size_t next = at + 4 + size + 4;
    while (size_t ext = le(arj, next, 2)) next += 2 + ext + 4; // extended headers
    next += 2;
    if (!mainheader) next += le(header, 12, 4); // the packed data
    at = next;
  }
  return arj;
}

// An ARJ upload whose one entry is stored under the name hostile, with
// the content given; made by the real arj under a name of as many bytes.
void hostilearj(pipelineboard &p, const std::string &rel, const std::string &hostile, const std::string &content) {
  std::string plain = hostile;
  testsupport::replace_all(plain, "..", "xx");
  testsupport::replace_all(plain, "\\", "_");
  p.make_archive(rel, "arj", {{plain, content}});
  std::string bytes = renamed(p.b.read(rel), plain, hostile);
  ASSERT_NE(bytes.find(hostile), std::string::npos);
  p.b.write(rel, bytes);
  ASSERT_NE(p.sh("arj t " + rel + " -y").find(hostile), std::string::npos); // arj takes it as it is
}

// Every file of the board but those of its work directory.
std::vector<std::string> outsidework(pipelineboard &p, const std::string &work) {
  std::vector<std::string> all;
  for (auto &f : p.b.tree("")) {
    if (f.compare(0, work.size(), work) == 0) continue;
    all.push_back(f);
  }
  return all;
}

std::string lowered(std::string s) {
  for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

const std::string poster = "#!/bin/sh\ntouch \"$(dirname \"$0\")/../pwned\"\n";
} // namespace

// The entry climbs out of the work directory to a directory beside the
// board, or onto the board's posting tool, which the next virus letter
// would run. Neither is written, and the board's files stay as they were.
TEST(confine, an_arj_entry_climbing_out_of_the_work_directory_writes_nothing_there) {
  struct { const char *what, *entry, *tmpdir; std::string target; } cases[] = {
      // From srv/work/5 four levels up is the board's root.
      {"beside the board", "a/../../../../elsewhere/pwn.com", "srv/work", "elsewhere/pwn.com"},
      // From work/5 three levels up: the board's own bbs/msgpost.
      {"the posting tool", "a/../../../bbs/msgpost", "work", "bbs/msgpost"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.set("tmpdir", p.b.path(c.tmpdir));
    p.b.write(std::string(c.tmpdir) + "/sin5", "Foo Bar\r\n1\r\n");
    p.b.mkdir("elsewhere");
    hostilearj(p, "upload/game.arj", c.entry, poster);
    std::string tool = p.b.read("bbs/msgpost");
    auto before = outsidework(p, c.tmpdir);
    auto r = p.upload("game.arj");
    std::string work = c.tmpdir;
    EXPECT_EQ(lines_of(p.b.read(work + "/srun5")), std::vector<std::string>{"-"}) << c.what << r.out;
    EXPECT_NE(r.out.find("Permission denied"), std::string::npos) << c.what << r.out; // arj was refused
    EXPECT_EQ(p.b.read("bbs/msgpost"), tool) << c.what;
    EXPECT_TRUE(p.b.tree("elsewhere").empty()) << c.what;
    // Only the upload itself may have moved (held back), its description
    // lines been written and the SysOp's letter posted.
    auto after = outsidework(p, c.tmpdir);
    std::vector<std::string> moved;
    for (auto &f : after)
      if (std::find(before.begin(), before.end(), f) == before.end()) moved.push_back(f);
    for (auto &f : moved)
      EXPECT_TRUE(f.find("game.arj") != std::string::npos || f == "upload/descript.ion" ||
                  f == "unknown/descript.ion" || f == "posted.log" || f == "sconf")
          << f;
    EXPECT_FALSE(p.b.exists("pwned")) << c.what;
  }
  // The posting tool still posts: an infected upload's letters go through it.
  pipelineboard p;
  hostilearj(p, "upload/game.arj", "a/../../../bbs/msgpost", poster);
  p.upload("game.arj");
  p.make_zip("upload/bad.zip", {{"eicar.com", testsupport::eicar}});
  p.upload("bad.zip");
  EXPECT_EQ(p.sout()[1], "virus");
  EXPECT_FALSE(p.posted().empty());
  EXPECT_FALSE(p.b.exists("pwned"));
}

// An unpack that an entry climbing out made fail holds the upload back:
// what arj refused to write was never scanned, and a passing arj t does
// not make it whole.
TEST(confine, an_arj_entry_climbing_out_is_not_passed) {
  for (std::string entry : {"a/../../../../elsewhere/pwn.com", "a/../../../bbs/msgpost"}) {
    pipelineboard p;
    hostilearj(p, "upload/game.arj", entry, poster);
    auto r = p.upload("game.arj");
    EXPECT_EQ(p.sout()[1], "corrupt") << entry << r.out;
    EXPECT_FALSE(p.b.exists("upload/game.arj")) << entry;
    EXPECT_TRUE(p.b.exists("unknown/game.arj")) << entry;
  }
}

// arj x spins for ever on an entry whose name starts "..\" while arj t
// passes it: the unpack is ended at runlimit and the upload held back.
TEST(confine, an_arj_that_loops_is_ended_at_runlimit_and_held_back) {
  pipelineboard p;
  p.set("runlimit", "2");
  hostilearj(p, "upload/game.arj", "..\\pwn.com", "clean\r\n");
  auto r = p.upload("game.arj");
  EXPECT_NE(r.out.find("Held back as corrupt. Unpacking it ran past the time limit of 2 seconds.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "corrupt", "", ""}));
  EXPECT_TRUE(p.b.exists("unknown/game.arj"));
  EXPECT_EQ(p.srun(), "-");
}

// Confined, every format of the example still tests, unpacks, gets the
// board's file and comment, and converts to each format the example packs.
TEST(confine, clean_uploads_pass_and_convert_as_before) {
  const pipelineboard::filelist files = {{"readme.txt", "clean\r\n"}, {"docs/more.txt", "more\r\n"}};
  for (std::string format : {"zip", "7z", "arj", "lzh", "rar"}) {
    pipelineboard p;
    std::string name = "game." + format;
    p.make_archive("upload/" + name, format, files);
    auto r = p.upload(name);
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", name, ""})) << format << r.out;
    EXPECT_EQ(r.out.find("denied"), std::string::npos) << format << r.out;
    if (format == "rar") continue; // no tool adds to a RAR
    std::string listing = p.sh("7z l -ba upload/" + name);
    EXPECT_NE(lowered(listing).find("bbs-info.txt"), std::string::npos) << format << listing;
  }
  for (std::string to : {"zip", "7z", "arj", "lzh"}) {
    pipelineboard p;
    std::string from = to == "zip" ? "7z" : "zip";
    p.make_archive("upload/game." + from, from, files);
    auto r = p.upload("game." + from, {"conv=" + to});
    EXPECT_EQ(p.sout()[1], "converted") << to << r.out;
    // jlha stores the names under "./", so the name is matched at any depth.
    EXPECT_EQ(p.sh("7z e -so -r upload/game." + to + " readme.txt 2> /dev/null"), "clean\r\n") << to;
    EXPECT_EQ(r.out.find("denied"), std::string::npos) << to << r.out;
  }
}

// Where the kernel has no Landlock the run says so once and works as it
// did before: the archivers run unconfined.
TEST(confine, without_landlock_the_run_says_so_once_and_checks_as_before) {
  struct { const char *flag, *line; } cases[] = {
      {"", "Archivers run unconfined: this kernel has no Landlock.\n"},
      {"-off ", "Archivers run unconfined: Landlock is turned off in this kernel.\n"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.make_archive("upload/game.arj", "arj", {{"readme.txt", "clean\r\n"}});
    std::string out = p.sh(std::string(KELVRA_NOLANDLOCK) + " " + c.flag + KELVRA_BIN + " 5 game.arj sconf=" +
                           p.writeconfig());
    EXPECT_EQ(testsupport::occurrences(out, c.line), 1u) << out;
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", "game.arj", ""})) << out;
  }
  // A kernel with it says nothing of the kind.
  pipelineboard p;
  p.make_archive("upload/game.arj", "arj", {{"readme.txt", "clean\r\n"}});
  auto r = p.upload("game.arj");
  EXPECT_EQ(r.out.find("unconfined"), std::string::npos) << r.out;
}
