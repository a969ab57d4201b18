// conv=<ext> end to end with the real archivers.
#include "support/pipelineboard.h"
#include "support/rarfile.h"
#include "support/zipfile.h"

#include <gtest/gtest.h>

using testsupport::pipelineboard;

namespace {
// An archive of one text file, made by the real tool.
void make_archive(pipelineboard &p, const std::string &rel, const std::string &format) {
  // The line end is CR LF, and the tests that read data.txt back with unzip -p compare it byte for
  // byte, so a changed line end would fail them just as lost data would.
  p.make_archive(rel, format, {{"data.txt", "converted data\r\n"}});
}
} // namespace

TEST(convert, repacks_7z_and_arj_as_zip_beside_the_original) {
  // The second operand is in capitals: ZIP has to select the same target as zip, and the new file
  // is still looked for as game.zip, in small letters.
  struct { const char *file, *format, *operand; } cases[] = {
      {"game.7z", "7z", "zip"},
      {"game.arj", "arj", "ZIP"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    make_archive(p, std::string("upload/") + c.file, c.format);
    // The description has to be there before the run, because the new archive gets its text from
    // this line. Afterwards both names must carry it: game.7z A fine game stays, and game.zip A
    // fine game is added.
    p.b.write("upload/descript.ion", std::string(c.file) + " A fine game\r\n");
    auto r = p.upload(c.file, {std::string("conv=") + c.operand});
    // The third answer is empty here, where a plain upload that passes has its file name.
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "converted", "", ""})) << r.out;
    EXPECT_EQ(p.srun(), "-");
    EXPECT_TRUE(p.b.exists(std::string("upload/") + c.file));
    EXPECT_EQ(p.sh("unzip -p upload/game.zip data.txt"), "converted data\r\n") << c.file;
    EXPECT_NE(p.b.read("upload/descript.ion").find("game.zip A fine game\r\n"), std::string::npos);
    EXPECT_NE(p.b.read("upload/descript.ion").find(std::string(c.file) + " A fine game\r\n"), std::string::npos);
    // The three are the original, game.zip and descript.ion. An exact count also catches a
    // temporary file under a name no one thought to look for.
    EXPECT_EQ(p.sh("ls upload | wc -l"), "3\n") << "no leftovers";
  }
}

TEST(convert, a_name_without_dot_gets_the_extension_appended) {
  pipelineboard p;
  // The archive is made with its extension and renamed afterwards, so the upload has no dot at
  // which an extension could be replaced: readme has to become readme.zip.
  make_archive(p, "upload/readme.7z", "7z");
  p.sh("mv upload/readme.7z upload/readme");
  p.upload("readme", {"conv=zip"});
  EXPECT_EQ(p.sout()[1], "converted");
  EXPECT_EQ(p.sh("unzip -p upload/readme.zip data.txt"), "converted data\r\n");
}

TEST(convert, an_unknown_target_is_noarch_without_a_node_message) {
  pipelineboard p;
  make_archive(p, "upload/game.7z", "7z");
  auto r = p.upload("game.7z", {"conv=xyz"});
  EXPECT_NE(r.out.find("unsupported archiver format.\n"), std::string::npos);
  EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "noarch", "", ""}));
  // The printed line is the same as for a file that is no archive, but there the node gets a
  // message as well. An unknown target must leave the messages empty.
  EXPECT_TRUE(p.messages().empty());
  EXPECT_EQ(p.srun(), "-");
}

TEST(convert, a_file_that_is_no_known_archive_is_noarch_with_a_node_message) {
  pipelineboard p;
  p.b.write("upload/notes.txt", "text");
  auto r = p.upload("notes.txt", {"conv=zip"});
  EXPECT_NE(r.out.find("unsupported archiver format.\n"), std::string::npos);
  EXPECT_EQ(p.sout()[1], "noarch");
  EXPECT_EQ(p.messages(), (std::vector<std::string>{"Sorry, I can't handle this archiver format."}));
}

TEST(convert, into_its_own_format_leaves_the_upload_as_it_is) {
  pipelineboard p;
  p.make_zip("upload/same.zip", {{"a.txt", "keep me"}});
  // The whole file is kept for comparison, since the verdict is converted even when nothing was
  // done. Only equal bytes show that the upload was not packed anew.
  std::string before = p.b.read("upload/same.zip");
  p.upload("same.zip", {"conv=zip"});
  EXPECT_EQ(p.sout()[1], "converted");
  EXPECT_EQ(p.b.read("upload/same.zip"), before);
}

// What the file is decides, not its name: an ARJ archive named fake.zip is
// converted, and the ZIP takes its place under its name.
TEST(convert, an_archive_named_like_the_target_format_is_converted_in_place) {
  pipelineboard p;
  make_archive(p, "upload/fake.arj", "arj");
  p.sh("mv upload/fake.arj upload/FAKE.ZIP");
  p.b.write("upload/descript.ion", "FAKE.ZIP An ARJ in disguise\r\n");
  auto r = p.upload("FAKE.ZIP", {"conv=zip"});
  // Going by the name would end the run with this message and leave an ARJ called FAKE.ZIP. The
  // unzip below then proves that the content really changed.
  EXPECT_EQ(r.out.find("already in that format"), std::string::npos) << r.out;
  EXPECT_EQ(p.sout()[1], "converted");
  EXPECT_EQ(p.sh("unzip -p upload/FAKE.ZIP data.txt"), "converted data\r\n");
  // Old and new name are the same, so the directory must hold one archive, with neither a copy of
  // the ARJ nor a second ZIP in other letter case. For the same reason the description line below
  // must not be doubled.
  EXPECT_EQ(p.b.tree("upload"), (std::vector<std::string>{"FAKE.ZIP", "descript.ion"}));
  EXPECT_EQ(p.b.read("upload/descript.ion"), "FAKE.ZIP An ARJ in disguise\r\n");
}

TEST(convert, the_new_archive_lies_beside_an_upload_in_a_dotted_directory) {
  pipelineboard p;
  p.b.mkdir("upload/up.dir");
  make_archive(p, "upload/up.dir/readme", "7z");
  // The rename gives the upload a name without a dot, below a directory that has one. Errors of mv
  // are discarded, so it does not matter if the file already bears the plain name.
  p.sh("mv upload/up.dir/readme.7z upload/up.dir/readme 2>/dev/null; ls upload/up.dir >/dev/null");
  p.upload(p.b.path("upload/up.dir/readme"), {"conv=zip"});
  EXPECT_EQ(p.sout()[1], "converted");
  EXPECT_EQ(p.sh("unzip -p upload/up.dir/readme.zip data.txt"), "converted data\r\n");
  // This is where the archive would land if the last dot of the whole path were taken for the
  // extension: upload/up.dir/readme cut at that dot leaves upload/up, and with .zip added,
  // upload/up.zip. The dot may be looked for in the file name only.
  EXPECT_FALSE(p.b.exists("upload/up.zip"));
}

TEST(convert, an_existing_file_of_the_new_name_is_never_replaced) {
  pipelineboard p;
  make_archive(p, "upload/game.7z", "7z");
  // Plain text is enough here, as the name alone must stop the conversion. Its own description
  // line must also survive, with none added for game.7z.
  p.b.write("upload/game.zip", "another upload");
  p.b.write("upload/descript.ion", "game.zip Another one\r\n");
  auto r = p.upload("game.7z", {"conv=zip"});
  EXPECT_NE(r.out.find(p.b.path("upload/game.zip") + ": file exists. Not converted.\n"), std::string::npos) << r.out;
  EXPECT_EQ(p.sout()[1], "noarch");
  EXPECT_EQ(p.b.read("upload/game.zip"), "another upload");
  EXPECT_EQ(p.b.read("upload/descript.ion"), "game.zip Another one\r\n");
}

TEST(convert, a_pack_that_makes_no_archive_is_not_reported_as_converted) {
  // The last two cases differ in how they fail: false makes no file and reports failure, while
  // echo succeeds and leaves a file that is no archive. An exit code of 0 is therefore not enough,
  // and the result has to pass its own test.
  struct { const char *pack, *line; } cases[] = {
      {"-", "unsupported archiver format.\n"},     // the target format cannot be packed
      {"false", "Conversion failed: the archiver made no archive that passes its test.\n"},
      {"echo no archive > %f", "Conversion failed: the archiver made no archive that passes its test.\n"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    p.set_item("[pack-all]", 1, c.pack);
    make_archive(p, "upload/game.7z", "7z");
    auto r = p.upload("game.7z", {"conv=zip"});
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_EQ(p.sout()[1], "noarch");
    EXPECT_EQ(p.sh("ls upload"), "game.7z\n"); // no archive, no description for one
    EXPECT_EQ(p.srun(), "-");
  }
}

// An archive whose unpacking was cut short is never packed into another.
TEST(convert, an_unpack_cut_short_converts_nothing) {
  // In the second case $$ is the shell that runs the unpack line, so the command kills itself and
  // the run sees signal 9 rather than an ordinary exit code.
  struct { const char *key, *value, *line; } cases[] = {
      {"unpacklimit", "1", "Conversion failed. Unpacked, it takes more than the 1 MiB that unpacklimit allows.\n"},
      {"[unpack-all]", "kill -KILL $$", "Conversion failed. Unpacking it: the archiver was ended by signal 9.\n"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    // A key that starts with a bracket names a list of the configuration, in which one item is
    // replaced; other keys are plain settings.
    if (c.key[0] == '[') p.set_item(c.key, 2, c.value);
    else p.set(c.key, c.value);
    // 4194304 zero bytes are 4 MiB, four times the limit of 1 MiB, yet they pack to very little.
    // The excess shows only while unpacking, not in the size of the upload.
    p.sh("head -c 4194304 /dev/zero > zeros.bin && 7z a -bso0 -bsp0 upload/game.7z zeros.bin");
    auto r = p.upload("game.7z", {"conv=zip"});
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_EQ(p.sout()[1], "noarch");
    EXPECT_EQ(p.sh("ls upload"), "game.7z\n");
    // What was unpacked before the cut must be cleared away too, or the node's next run would find
    // it.
    EXPECT_TRUE(p.b.tree("work/5").empty());
  }
}

// conv= scans before it packs: an infected upload is not converted, and
// neither is one whose unpack did not write all it holds, nor one holding
// a link a packer would follow out of the tree.
TEST(convert, nothing_unchecked_or_infected_is_converted) {
  // In dup.zip both entries unpack to the same path a.txt, so one file is left where the archive
  // lists two. That difference is what the expected line reports.
  struct { const char *what, *file, *target, *verdict, *line; } cases[] = {
      {"infected", "inf.7z", "zip", "virus", "Not converted: the virus scanner found "},
      {"infected two archives deep", "deep.7z", "zip", "virus", "Not converted: the virus scanner found "},
      {"two entries of one name", "dup.zip", "7z", "noarch",
       "Conversion failed. Unpacking it: the archiver wrote 1 of the 2 files the archive lists.\n"},
      {"a link out of the tree", "link.7z", "arj", "noarch",
       "Conversion failed. It holds links or special files, which are never packed into another archive.\n"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    std::string what = c.what;
    if (what == "infected") p.make_archive("upload/inf.7z", "7z", {{"eicar.com", testsupport::eicar}});
    if (what == "infected two archives deep") {
      // The infected file sits in a RAR inside a 7z, so the scan finds it only if the inner
      // archive is unpacked as well.
      p.b.write("mid/inner.rar", testsupport::storedrar({{"eicar.com", testsupport::eicar}}));
      p.sh("cd mid && 7z a -bso0 -bsp0 ../upload/deep.7z inner.rar");
    }
    if (what == "two entries of one name")
      p.b.write("upload/dup.zip", testsupport::storedzip({{"a.txt", "first"}, {"a.txt", "second"}}));
    // The switch -snl stores the link itself. Without it 7z would pack the content of outside.txt
    // as an ordinary file, and there would be no link to refuse.
    if (what == "a link out of the tree")
      p.sh("mkdir -p src && echo secret > outside.txt && ln -s " + p.b.path("outside.txt") +
           " src/passwd && cd src && 7z a -snl -bso0 -bsp0 ../upload/link.7z passwd");
    std::string before = p.b.read(std::string("upload/") + c.file);
    // If a tool above failed to make the upload, the comparison of its bytes at the end would
    // prove nothing, so the test stops here.
    ASSERT_FALSE(before.empty()) << c.what;
    auto r = p.upload(c.file, {std::string("conv=") + c.target});
    EXPECT_NE(r.out.find(c.line), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(p.sout()[1], c.verdict) << c.what;
    // An infected file stays in upload under conv=, whereas the plain upload check moves it to
    // virus.
    EXPECT_EQ(p.b.tree("upload"), (std::vector<std::string>{c.file})) << c.what; // nothing made beside it
    EXPECT_EQ(p.b.read(std::string("upload/") + c.file), before) << c.what;
    EXPECT_TRUE(p.b.tree("work/5").empty()) << c.what;
    EXPECT_EQ(p.srun(), "-");
  }
}

// The nested archive unpacked for the scan is no part of the new archive.
TEST(convert, archives_unpacked_for_the_scan_are_not_packed) {
  pipelineboard p;
  p.b.write("mid/inner.rar", testsupport::storedrar({{"readme.txt", "clean"}}));
  p.sh("cd mid && 7z a -bso0 -bsp0 ../upload/game.7z inner.rar");
  auto r = p.upload("game.7z", {"conv=zip"});
  EXPECT_EQ(p.sout()[1], "converted") << r.out;
  // The exact list matters: readme.txt, which the scan unpacked from inner.rar, would appear as a
  // further line if the packer had been given the scan's tree.
  EXPECT_EQ(p.sh("unzip -Z1 upload/game.zip"), "inner.rar\n");
}

// A scanner that did not judge the upload is named as the upload check
// names it, and nothing is converted.
TEST(convert, a_scanner_that_did_not_judge_the_upload_converts_nothing_and_says_why) {
  // The first two scripts both exit with 2. What separates them is the count of scanned files:
  // with none printed the scanner judged nothing, with one the failure is put down to the upload.
  // A null script stands for a program that does not exist.
  struct { const char *script, *line; } cases[] = {
      {"exit 2\n", "Conversion failed. The virus scanner ended with its error code 2 before it judged a file"},
      {"echo 'Scanned files: 2'; exit 2\n", "Conversion failed. The virus scanner failed on it (exit code 2).\n"},
      {nullptr, "Conversion failed. The virus scanner could not be started.\n"},
  };
  for (auto &c : cases) {
    pipelineboard p;
    if (c.script) p.scanner_script(c.script);
    else p.set("vprg", p.b.path("no-scanner-here"));
    make_archive(p, "upload/game.7z", "7z");
    auto r = p.upload("game.7z", {"conv=zip"});
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    // The verdict is noarch even where a plain upload would be told later: a conversion is not
    // kept waiting for the scanner.
    EXPECT_EQ(p.sout(), (std::vector<std::string>{"ok", "noarch", "", ""})) << r.out;
    EXPECT_EQ(p.sh("ls upload"), "game.7z\n");
    EXPECT_TRUE(p.b.tree("work/5").empty());
    EXPECT_EQ(p.srun(), "-");
  }
}

// A conversion is judged by what it made: jlha leaves out a name with a
// code page 850 letter and stores UPPER.TXT as upper.txt. A ZIP named
// GAME.LZH would be converted in place, so the only whole copy would go.
TEST(convert, a_packer_that_drops_or_renames_a_file_converts_nothing) {
  pipelineboard p;
  // The escape \x82 ends at the dot, which is no hexadecimal digit. A letter from a to f directly
  // after it would be read as part of the number.
  p.make_zip("upload/GAME.LZH", {{".profile", "dot\r\n"}, {"UPPER.TXT", "up\r\n"}, {"caf\x82.txt", "cafe\r\n"}});
  std::string before = p.b.read("upload/GAME.LZH");
  auto r = p.upload("GAME.LZH", {"conv=lzh"});
  EXPECT_EQ(p.sout()[1], "noarch") << r.out;
  EXPECT_EQ(p.b.read("upload/GAME.LZH"), before) << "the upload stays as it was";
  EXPECT_NE(r.out.find("missing: UPPER.TXT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("missing: caf\x82.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The upload stays as it was."), std::string::npos) << r.out;
  ASSERT_EQ(p.posted().size(), 1u);
  std::string letter = p.b.read("work/sconv-5");
  EXPECT_NE(letter.find("It was not converted: the upload stays as it was."), std::string::npos) << letter;
  EXPECT_NE(letter.find("missing: UPPER.TXT"), std::string::npos) << letter;
  // With two directories ls prints a heading for each and a blank line between; grep -v drops the
  // headings and the dot pattern does not count blank lines. As grep -c fails on a count of 0,
  // which is the result wanted, true follows it.
  EXPECT_EQ(p.sh("ls -A work/5 work/arc5 2>/dev/null | grep -v : | grep -c . || true"), "0\n") << "nothing left behind";
}

// The pack line takes every file, dot files and empty directories too.
TEST(convert, every_file_and_directory_reaches_the_new_archive) {
  pipelineboard p;
  p.make_archive("upload/tree.7z", "7z", {{".hidden", "h\r\n"}, {"sub/deep.txt", "d\r\n"}, {"top.txt", "t\r\n"}});
  auto r = p.upload("tree.7z", {"conv=zip"});
  EXPECT_EQ(p.sout()[1], "converted") << r.out;
  // The line sub/ shows that the directory has an entry of its own, besides being part of the path
  // of deep.txt.
  EXPECT_EQ(p.sh("unzip -Z1 upload/tree.zip | sort"), ".hidden\nsub/\nsub/deep.txt\ntop.txt\n");
}

// The example's pack lines take the directory, not a shell glob that
// skips dot files.
TEST(convert, a_dot_file_reaches_the_new_lzh) {
  pipelineboard p;
  p.make_archive("upload/tree.7z", "7z", {{".hidden", "h\r\n"}, {"top.txt", "t\r\n"}});
  auto r = p.upload("tree.7z", {"conv=lzh"});
  EXPECT_EQ(p.sout()[1], "converted") << r.out;
  // grep -c counts lines, not matches, so 2 means that each of the two names has its own line in
  // the listing.
  EXPECT_EQ(p.sh("lhasa -l upload/tree.lzh | grep -c -e '\\.hidden' -e top.txt"), "2\n");
}
