// The example's test lines for RAR and LZH against archives that fooled
// the plain tool lines, end to end: the real kelvra, bsdtar, lhasa, jlha
// and clamscan. bsdtar -xOf fails a sound RAR5 that holds a directory;
// lhasa passes an LZH whose header is damaged, seeing nothing in it.
#include "support/board.h"
#include "support/pipelineboard.h"

#include <cstdint>
#include <gtest/gtest.h>

using testsupport::pipelineboard;

namespace {
uint32_t crc32(const std::string &bytes) {
  uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::string le32(uint32_t v) {
  std::string s;
  for (int k = 0; k < 4; ++k) s += static_cast<char>(v >> (8 * k));
  return s;
}

// RAR5's variable-length number: seven bits a byte, low first.
std::string vint(uint64_t n) {
  std::string s;
  do {
    unsigned char b = n & 0x7f;
    n >>= 7;
    s += static_cast<char>(n ? b | 0x80 : b);
  } while (n);
  return s;
}

// A header block: its CRC over the size and the fields from the type on.
std::string block(const std::string &fields) {
  std::string sized = vint(fields.size()) + fields;
  return le32(crc32(sized)) + sized;
}

// A RAR5 archive as RAR writes it with -m0 on Unix: each entry stored, a
// name ending in '/' a directory.
std::string storedrar5(const pipelineboard::filelist &entries) {
  std::string out = std::string("Rar!\x1a\x07\x01\x00", 8);
  out += block(vint(1) + vint(0) + vint(0)); // main header, no flags
  for (auto &[name, data] : entries) {
    bool dir = !name.empty() && name.back() == '/';
    std::string stored = dir ? name.substr(0, name.size() - 1) : name;
    std::string fields = vint(2) + vint(2) + vint(data.size()); // a file header with a data area
    fields += vint(dir ? 1 : 4) + vint(data.size()) + vint(dir ? 040755 : 0100644);
    if (!dir) fields += le32(crc32(data));
    fields += vint(0) + vint(1) + vint(stored.size()) + stored; // stored, by Unix
    out += block(fields) + data;
  }
  return out + block(vint(5) + vint(0) + vint(0)); // end of archive
}

struct verdictcase {
  const char *what;
  std::string bytes;
  const char *verdict; // line 2 of sout5; "passed" for the user's name
};

void expectverdicts(const std::string &ext, const std::vector<verdictcase> &cases) {
  for (auto &c : cases) {
    pipelineboard p;
    std::string name = "game." + ext;
    p.b.write("upload/" + name, c.bytes);
    auto r = p.upload(name);
    std::string want = std::string(c.verdict) == "passed" ? "Foo Bar" : c.verdict;
    EXPECT_EQ(p.sout()[1], want) << c.what << r.out;
    EXPECT_EQ(p.srun(), "-") << c.what;
  }
}

// An LZH made by jlha, as uploaded.
std::string madelzh(const pipelineboard::filelist &files) {
  pipelineboard p;
  p.make_archive("made.lzh", "lzh", files);
  return p.b.read("made.lzh");
}
} // namespace

TEST(exampletools, a_rar5_holding_directories_is_tested_and_scanned) {
  std::string sound = storedrar5({{"docs/", ""}, {"docs/readme.txt", "clean\r\n"}});
  std::string infected = storedrar5({{"docs/", ""}, {"docs/eicar.com", testsupport::eicar}});
  std::string badcrc = sound;
  badcrc[8] = static_cast<char>(badcrc[8] ^ 0x55); // the main header's
  expectverdicts("rar", {
                            {"sound, with a directory", sound, "passed"},
                            {"infected, in a directory", infected, "virus"},
                            // Without the end block and the last bytes of the file.
                            {"cut short", sound.substr(0, sound.size() - 12), "corrupt"},
                            {"a header's CRC wrong", badcrc, "corrupt"},
                            {"no directory", storedrar5({{"readme.txt", "clean\r\n"}}), "passed"},
                        });
}

TEST(exampletools, an_lzh_whose_header_is_damaged_is_held_back) {
  std::string sound = madelzh({{"readme.txt", "clean\r\n"}, {"other.txt", "other\r\n"}});
  std::string badsum = sound, badlevel = sound;
  badsum[1] = static_cast<char>(badsum[1] ^ 0x55); // the header's checksum
  badlevel[20] = '\x07';                             // no header level there is
  expectverdicts("lzh", {
                            {"sound", sound, "passed"},
                            {"damaged header checksum", badsum, "corrupt"},
                            {"damaged header level", badlevel, "corrupt"},
                        });
}

// The lines run through the command processor, but the upload's name never
// reaches them: a name built to run a command runs nothing.
TEST(exampletools, a_hostile_name_runs_nothing_through_the_test_lines) {
  std::string rar = storedrar5({{"docs/", ""}, {"docs/readme.txt", "clean\r\n"}});
  std::string lzh = madelzh({{"readme.txt", "clean\r\n"}});
  for (std::string stem : {"a'$(touch pwned)'", "b\"$(touch pwned)\"", "c`touch pwned`", "d;touch pwned;"}) {
    for (auto &[ext, bytes] : std::vector<std::pair<std::string, std::string>>{{"rar", rar}, {"lzh", lzh}}) {
      pipelineboard p;
      std::string name = stem + "." + ext;
      p.b.write("upload/" + name, bytes);
      auto r = p.upload(name);
      EXPECT_EQ(p.sout()[1], "Foo Bar") << name << r.out;
      EXPECT_FALSE(p.b.exists("pwned")) << name;
      EXPECT_FALSE(p.b.exists("upload/pwned")) << name;
      EXPECT_FALSE(p.b.exists("work/arc5/pwned")) << name;
    }
  }
}
