// Routes by which an infected upload could pass unseen, end to end with
// the real kelvra, archivers and clamscan: every kind of file is scanned
// as uploaded, every unpack that did not write all the archive holds is
// held back, at the top and inside, and clean uploads pass as before.
#include "support/board.h"
#include "support/lzhfile.h"
#include "support/pipelineboard.h"
#include "support/rarfile.h"
#include "support/zipfile.h"

#include <gtest/gtest.h>

using testsupport::eicar;
using testsupport::pipelineboard;
using testsupport::zipentry;

namespace {
const std::string gifhead = std::string("GIF89a\x80\x02\xe0\x01\xf7", 11) + std::string(100, '\xaa');
const std::string jpeghead = std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11) + std::string(100, '\0');

std::string zipped(const std::vector<zipentry> &entries) { return testsupport::storedzip(entries); }

// An ARJ made by arj, its entry's name then made longer than a file
// system takes (arj cannot be given such a file): the header's size and
// CRC made to fit.
std::string arjwithname(pipelineboard &p, const std::string &name) {
  p.make_archive("arjsrc.arj", "arj", {{"eicar.com", eicar}});
  std::string a = p.b.read("arjsrc.arj");
  size_t second = 4 + (static_cast<unsigned char>(a[2]) | static_cast<unsigned char>(a[3]) << 8) + 4 + 2;
  size_t basic = second + 4, size = static_cast<unsigned char>(a[second + 2]) | static_cast<unsigned char>(a[second + 3]) << 8;
  size_t namestart = basic + static_cast<unsigned char>(a[basic]);
  size_t nameend = a.find('\0', namestart);
  std::string header = a.substr(basic, namestart - basic) + name + a.substr(nameend, basic + size - nameend);
  std::string sized;
  sized += static_cast<char>(header.size() & 0xff);
  sized += static_cast<char>(header.size() >> 8);
  uint32_t crc = testsupport::crc32of(header);
  std::string crcbytes;
  for (int i = 0; i < 4; ++i) crcbytes += static_cast<char>((crc >> (8 * i)) & 0xff);
  return a.substr(0, second + 2) + sized + header + crcbytes + a.substr(basic + size + 4);
}

// 7z's way to an encrypted archive of one EICAR file, format fmt.
std::string locked(pipelineboard &p, const std::string &fmt, const std::string &extra = "") {
  p.b.write("lk/eicar.com", eicar);
  std::string out = "lk/locked." + fmt;
  p.sh("cd lk && 7z a -bso0 -bsp0 -t" + fmt + " -pSECRET " + extra + " locked." + fmt + " eicar.com");
  std::string bytes = p.b.read(out);
  p.sh("rm -rf lk");
  return bytes;
}

struct route {
  const char *what;
  std::function<std::string(pipelineboard &)> make; // writes the upload, gives its name
  const char *verdict;                              // "virus" or "corrupt"
  std::string says;                                 // a line of the run's output, or empty
};
} // namespace

TEST(routes, no_infected_upload_passes_by_any_route_tried) {
  const std::string e = "Eicar-Test-Signature.UNOFFICIAL FOUND";
  std::vector<route> routes = {
      // Files that are not archives.
      {"the bare EICAR file", [](pipelineboard &p) { p.b.write("upload/EICAR.COM", eicar); return std::string("EICAR.COM"); },
       "virus", "EICAR.COM: " + e},
      {"a tar holding it",
       [](pipelineboard &p) {
         p.b.write("t/eicar.com", eicar);
         p.sh("cd t && tar cf ../upload/game.tar eicar.com");
         return std::string("game.tar");
       },
       "virus", "game.tar: " + e},
      {"a GIF with a ZIP appended",
       [](pipelineboard &p) { p.b.write("upload/logo.gif", gifhead + zipped({{"eicar.com", eicar}})); return std::string("logo.gif"); },
       "virus", "logo.gif: " + e},
      {"a JPEG with a ZIP appended",
       [](pipelineboard &p) { p.b.write("upload/pic.jpg", jpeghead + zipped({{"eicar.com", eicar}})); return std::string("pic.jpg"); },
       "virus", "pic.jpg: " + e},
      {"a gzip moved by the .txt rule",
       [](pipelineboard &p) {
         p.b.write("eicar.com", eicar);
         p.sh("gzip -c eicar.com > upload/README.TXT");
         return std::string("README.TXT");
       },
       "virus", "README.TXT: " + e},
      // Entries the unpacker did not write.
      {"a ZIP entry under a 300-byte name",
       [](pipelineboard &p) {
         std::string cjk;
         for (int i = 0; i < 100; ++i) cjk += "\xe4\xb8\x80";
         p.b.write("upload/long.zip", zipped({{cjk + ".com", eicar}}));
         return std::string("long.zip");
       },
       "corrupt", "Held back as corrupt. Unpacking it: the archiver exited with code 50."},
      {"a file x, then x/eicar.com",
       [](pipelineboard &p) { p.b.write("upload/x.zip", zipped({{"x", "plain"}, {"x/eicar.com", eicar}})); return std::string("x.zip"); },
       "corrupt", "Held back as corrupt. Unpacking it: the archiver exited with code"},
      {"two entries of one name, EICAR first",
       [](pipelineboard &p) { p.b.write("upload/dup.zip", zipped({{"a.com", eicar}, {"a.com", "clean"}})); return std::string("dup.zip"); },
       "corrupt", "Held back as corrupt. Unpacking it: the archiver wrote 1 of the 2 files the archive lists."},
      {"an entry named /",
       [](pipelineboard &p) { p.b.write("upload/slash.zip", zipped({{"/", eicar}})); return std::string("slash.zip"); },
       "corrupt", "Held back as corrupt. Unpacking it: the archiver exited with code"},
      {"a NUL byte in a name",
       [](pipelineboard &p) {
         p.b.write("upload/nul.zip", zipped({{std::string("ab\0cd.com", 9), eicar}}));
         return std::string("nul.zip");
       },
       "virus", "nul.zip: " + e},
      {"a link, then an entry through it",
       [](pipelineboard &p) {
         p.b.mkdir("elsewhere");
         p.b.write("upload/link.zip", zipped({{"lnk", p.b.path("elsewhere"), 0120777}, {"lnk/eicar.com", eicar}}));
         return std::string("link.zip");
       },
       "corrupt", "Held back as corrupt. Unpacking it: the archiver exited with code"},
      {"an ARJ entry longer than a name may be",
       [](pipelineboard &p) { p.b.write("upload/long.arj", arjwithname(p, std::string(300, 'n') + ".com")); return std::string("long.arj"); },
       "corrupt", "Held back as corrupt. Unpacking it: the archiver exited with code"},
      {"a lone RAR5 volume",
       [](pipelineboard &p) {
         p.b.write("upload/game.rar", testsupport::rar5volume({{"readme.txt", "hello"}, {"eicar.com", eicar}}));
         return std::string("game.rar");
       },
       "corrupt", "Unpacking it: it is one volume of an archive of several, whose files are not all in it."},
      {"an LZH entry lhasa skips",
       [](pipelineboard &p) {
         // The second entry's method changed after its header's CRC was
         // taken: lhasa skips it, and exits 0.
         std::string lzh = testsupport::lzharchive({{"", "ok.txt", "hello"}, {"", "e.com", eicar}});
         lzh.replace(lzh.find("-lh0-", 10), 5, "-lhx-");
         p.b.write("upload/game.lzh", lzh);
         return std::string("game.lzh");
       },
       "corrupt", "Held back as corrupt. Unpacking it: the archiver wrote 1 of the 2 files the archive lists."},
      // Archives inside that could not be unpacked.
      {"a ZipCrypto ZIP inside a ZIP",
       [](pipelineboard &p) {
         p.b.write("upload/outer.zip", zipped({{"inner.zip", locked(p, "zip", "-mem=ZipCrypto")}}));
         return std::string("outer.zip");
       },
       "corrupt", "Held back as corrupt. Unpacking an archive inside it: the archiver exited with code"},
      {"an AES ZIP inside a ZIP",
       [](pipelineboard &p) {
         p.b.write("upload/outer.zip", zipped({{"inner.zip", locked(p, "zip", "-mem=AES256")}}));
         return std::string("outer.zip");
       },
       "corrupt", "Held back as corrupt. Unpacking an archive inside it: the archiver exited with code"},
      {"an encrypted 7z inside a ZIP",
       [](pipelineboard &p) {
         p.b.write("upload/outer.zip", zipped({{"inner.7z", locked(p, "7z", "-mhe=on")}}));
         return std::string("outer.zip");
       },
       "corrupt", "Held back as corrupt. Unpacking an archive inside it: the archiver exited with code"},
      {"an encrypted ZIP inside a 7z",
       [](pipelineboard &p) {
         p.b.write("mid/inner.zip", locked(p, "zip", "-mem=ZipCrypto"));
         p.sh("cd mid && 7z a -bso0 -bsp0 ../upload/outer.7z inner.zip");
         return std::string("outer.7z");
       },
       "corrupt", "Held back as corrupt. Unpacking an archive inside it: the archiver exited with code"},
      {"a PPMd ZIP inside a ZIP",
       [](pipelineboard &p) {
         p.b.write("pp/eicar.com", eicar);
         p.sh("cd pp && 7z a -bso0 -bsp0 -tzip -mm=PPMd ppmd.zip eicar.com");
         p.b.write("upload/outer.zip", zipped({{"ppmd.zip", p.b.read("pp/ppmd.zip")}}));
         return std::string("outer.zip");
       },
       "corrupt", "Held back as corrupt. Unpacking an archive inside it: the archiver exited with code"},
  };
  for (auto &r : routes) {
    pipelineboard p;
    std::string name = r.make(p);
    std::string before = p.b.read("upload/" + name);
    ASSERT_FALSE(before.empty()) << r.what;
    auto run = p.upload(name);
    EXPECT_EQ(p.sout()[1], r.verdict) << r.what << "\n" << run.out;
    if (!r.says.empty()) {
      EXPECT_NE(run.out.find(r.says), std::string::npos) << r.what << "\n" << run.out;
    }
    std::string dir = std::string(r.verdict) == "virus" ? "virus/" : "unknown/";
    EXPECT_EQ(p.b.read(dir + name), before) << r.what; // as uploaded, nothing added
    EXPECT_TRUE(p.b.tree("work/5").empty()) << r.what;
    EXPECT_EQ(p.srun(), "-");
  }
}

// What passed before passes now: every kind the example configuration
// takes, clean, scanned as uploaded, with the board's file added to the
// archives that take one.
TEST(routes, clean_uploads_of_every_kind_still_pass) {
  struct { const char *name, *format; bool added; } cases[] = {
      {"notes.txt", nullptr, false}, {"logo.gif", nullptr, false}, {"photo.jpg", nullptr, false},
      {"game.zip", "zip", true},     {"game.7z", "7z", true},      {"game.arj", "arj", true},
      {"game.lzh", "lzh", true},     {"game.rar", "rar", false},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.set_list("[move]", {});
    p.set_list("[movedir]", {});
    std::string name = c.name;
    if (c.format) p.make_archive("upload/" + name, c.format, {{"readme.txt", "clean"}, {"sub/more.txt", "more"}});
    else if (name.ends_with(".gif")) p.b.write("upload/" + name, gifhead);
    else if (name.ends_with(".jpg")) p.b.write("upload/" + name, jpeghead + std::string("\xff\xd9", 2));
    else p.b.write("upload/" + name, "plain text\r\n");
    std::string before = p.b.read("upload/" + name);
    auto r = p.upload(name);
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "Foo Bar", name, ""})) << name << "\n" << r.out;
    if (c.added) {
      std::string listing = p.sh("7z l upload/" + name + " | tr A-Z a-z"); // lhasa writes the name in lower case
      EXPECT_NE(listing.find("bbs-info.txt"), std::string::npos) << name << listing;
    } else {
      EXPECT_EQ(p.b.read("upload/" + name), before) << name;
    }
    EXPECT_TRUE(p.b.tree("work/5").empty()) << name;
  }
}

// A file past the scanner's limits is one it could not check: held back as
// corrupt for the SysOp, never passed, and no uploader is told of a virus.
TEST(routes, a_file_past_the_scanners_limits_is_held_back_as_not_checked) {
  struct { const char *name; bool zip; } cases[] = {{"big.zip", true}, {"big.txt", false}};
  for (auto &c : cases) {
    pipelineboard p;
    p.set("vcmdline", "--no-summary -i -r --alert-exceeds-max=yes --max-filesize=1M -d " + p.b.path("eicar.hdb") + " \"%f\"");
    std::string text(2 * 1024 * 1024, 'a');
    if (c.zip) p.make_zip(std::string("upload/") + c.name, {{"big.txt", text}});
    else p.b.write(std::string("upload/") + c.name, text);
    auto r = p.upload(c.name);
    EXPECT_EQ(p.sout()[1], "corrupt") << c.name << "\n" << r.out;
    EXPECT_TRUE(p.b.exists(std::string("unknown/") + c.name)) << c.name;
    std::string letter = p.b.read("work/scorr-5");
    EXPECT_NE(letter.find("    The virus scanner could not check all of it: it is past the scanner's limits.\r\n"),
              std::string::npos) << letter;
    EXPECT_NE(letter.find(": Heuristics.Limits.Exceeded.MaxFileSize FOUND"), std::string::npos) << letter;
    EXPECT_FALSE(p.b.exists("work/vusrmsg-5")) << c.name;
    EXPECT_EQ(p.posted().size(), 1u) << c.name; // the SysOp's letter alone
  }
}

// A fresh ClamAV has no signatures: the SysOp's letter says so, and how to
// fetch them.
TEST(routes, a_scanner_without_a_database_is_named_in_the_letter) {
  pipelineboard p;
  p.b.mkdir("nodb");
  p.set("vcmdline", "--no-summary -i -r -d " + p.b.path("nodb") + " \"%f\"");
  p.make_zip("upload/a.zip", {{"readme.txt", "hello"}});
  auto r = p.upload("a.zip");
  EXPECT_EQ(p.sout()[1], "later") << r.out;
  EXPECT_NE(p.b.read("work/slater-5").find("    The virus scanner has no signature database: freshclam (or the "
                                           "clamav-freshclam service) fetches it.\r\n"),
            std::string::npos) << p.b.read("work/slater-5");
}

// The SysOp's letter says what the scanner found, each file as it lies in
// the upload; the uploader's letter has it where %s stands.
TEST(routes, the_virus_letter_names_what_the_scanner_found) {
  pipelineboard p;
  p.set_list("[user-found-message]", {"Your upload %f held: %s"});
  p.make_zip("upload/bad.zip", {{"sub/eicar.com", eicar}, {"readme.txt", "clean"}});
  auto r = p.upload("bad.zip");
  ASSERT_EQ(p.sout()[1], "virus") << r.out;
  std::string letter = p.b.read("work/vfound-5");
  const std::string e = "Eicar-Test-Signature.UNOFFICIAL FOUND";
  EXPECT_NE(letter.find("    User Foo Bar has just uploaded a virus.\r\n    The virus scanner reported:\r\n"),
            std::string::npos) << letter;
  EXPECT_NE(letter.find("\r\n      sub/eicar.com: " + e + "\r\n"), std::string::npos) << letter;
  EXPECT_NE(letter.find("\r\n      bad.zip: " + e + "\r\n"), std::string::npos) << letter;
  std::string user = p.b.read("work/vusrmsg-5");
  EXPECT_NE(user.find("Your upload bad.zip held: "), std::string::npos) << user;
  EXPECT_NE(user.find("sub/eicar.com: " + e), std::string::npos) << user;
}
