// Programs that hold an archive, as self-extractors are made (a DOS or ELF
// program followed by the archive; arj's own -je), end to end with the
// real kelvra, the example's archivers and clamscan: what they hold is
// unpacked and scanned like any archive's, whatever ClamAV reads of them
// itself, and a plain program passes as before.
#include "support/board.h"
#include "support/pipelineboard.h"
#include "support/rarfile.h"
#include "support/zipfile.h"

#include <gtest/gtest.h>

using testsupport::eicar;
using testsupport::pipelineboard;

namespace {
// A DOS program of one 512-byte page that prints a line and ends, as the
// stub of a DOS self-extractor comes before its archive.
std::string dosstub() {
  std::string s(512, '\0');
  s[0] = 'M', s[1] = 'Z';
  s[4] = 1; // pages
  s[8] = 4; // header paragraphs
  std::string code = std::string("\xb4\x09\xba\x0c\x01\xcd\x21\xb8\x00\x4c\xcd\x21", 12) + "self-extractor$";
  s.replace(64, code.size(), code);
  return s;
}

std::string elfprogram() { return testsupport::readfile("/bin/true"); }

// The archive of the format holding one file of that content, made by the
// real tool in a directory of its own.
std::string archiveof(pipelineboard &p, const std::string &format, const std::string &content) {
  p.b.write("src/file.com", content);
  if (format == "lzh") p.sh("cd src && jlha cq ../a.arc file.com");
  else if (format == "gz") p.sh("cd src && gzip -c file.com > ../a.arc");
  else if (format == "tar") p.sh("cd src && tar cf ../a.arc file.com");
  else if (format == "zip") p.sh("cd src && zip -q ../a.arc file.com");
  else if (format == "rar") p.b.write("a.arc", testsupport::storedrar({{"file.com", content}}));
  else if (format == "arjsfx") p.sh("cd src && arj a -je -y ../a file.com > /dev/null && mv ../a ../a.arc");
  std::string bytes = p.b.read("a.arc");
  p.sh("rm -rf src a.arc");
  return bytes;
}

struct program {
  const char *what, *name;
  std::function<std::string(pipelineboard &, const std::string &)> make; // with this content inside
};

const std::vector<program> programs = {
    {"a DOS stub and an LZH", "GAME.EXE", [](pipelineboard &p, const std::string &c) { return dosstub() + archiveof(p, "lzh", c); }},
    {"a DOS stub and a gzip", "GZ.EXE", [](pipelineboard &p, const std::string &c) { return dosstub() + archiveof(p, "gz", c); }},
    {"a DOS stub and a tar", "TAR.EXE", [](pipelineboard &p, const std::string &c) { return dosstub() + archiveof(p, "tar", c); }},
    {"a DOS stub and a RAR", "RAR.EXE", [](pipelineboard &p, const std::string &c) { return dosstub() + archiveof(p, "rar", c); }},
    {"a DOS stub and a ZIP", "ZIP.EXE", [](pipelineboard &p, const std::string &c) { return dosstub() + archiveof(p, "zip", c); }},
    {"an ELF program and an LZH", "game", [](pipelineboard &p, const std::string &c) { return elfprogram() + archiveof(p, "lzh", c); }},
    {"arj's own self-extractor", "ARJSFX.EXE", [](pipelineboard &p, const std::string &c) { return archiveof(p, "arjsfx", c); }},
};
} // namespace

TEST(selfextractor, the_archive_a_program_holds_is_unpacked_and_scanned) {
  for (auto &c : programs) {
    pipelineboard p;
    std::string bytes = c.make(p, eicar);
    p.b.write(std::string("upload/") + c.name, bytes);
    auto r = p.upload(c.name);
    EXPECT_EQ(p.sout()[1], "virus") << c.what << "\n" << r.out;
    EXPECT_TRUE(p.b.read(std::string("virus/") + c.name) == bytes) << c.what; // as uploaded
    EXPECT_NE(r.out.find("file.com: Eicar-Test-Signature.UNOFFICIAL FOUND"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_TRUE(p.b.tree("work/5").empty()) << c.what;
  }
}

// Clean, each passes as it came: the board's file and comment are never
// put into a program, even where the definition has lines that would.
TEST(selfextractor, clean_programs_pass_unchanged) {
  std::vector<program> cases = programs;
  cases.push_back({"a plain DOS program", "PLAIN.EXE", [](pipelineboard &, const std::string &) { return dosstub(); }});
  cases.push_back({"a plain ELF program", "tool", [](pipelineboard &, const std::string &) { return elfprogram(); }});
  for (auto &c : cases) {
    pipelineboard p;
    p.set_list("[move]", {});
    p.set_list("[movedir]", {});
    for (int n : {6, 7}) {
      p.set_item("[add-file]", n, "cp %f %a");
      p.set_item("[add-comment]", n, "cp %f %a");
    }
    std::string bytes = c.make(p, "clean\r\n");
    p.b.write(std::string("upload/") + c.name, bytes);
    auto r = p.upload(c.name);
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", c.name, ""})) << c.what << "\n" << r.out;
    EXPECT_TRUE(p.b.read(std::string("upload/") + c.name) == bytes) << c.what; // nothing added
    EXPECT_TRUE(p.b.tree("work/5").empty()) << c.what;
  }
}

// A program whose archive neither reader can unpack is not passed as a
// plain program: it could not be checked.
TEST(selfextractor, a_program_holding_an_archive_that_cannot_be_unpacked_is_held_back) {
  pipelineboard p;
  std::string lzh = archiveof(p, "lzh", eicar);
  lzh[lzh.size() / 2 + 10] ^= '\xff';
  p.b.write("upload/BAD.EXE", dosstub() + lzh);
  auto r = p.upload("BAD.EXE");
  EXPECT_EQ(p.sout()[1], "corrupt") << r.out;
  EXPECT_TRUE(p.b.exists("unknown/BAD.EXE"));
  EXPECT_NE(p.b.read("work/scorr-5").find("Unpacking it: the archiver exited with code 2."), std::string::npos)
      << p.b.read("work/scorr-5");
}
