/*
 * Checks how the upload layer starts archivers: which command line each operation builds, where it
 * runs, and what becomes of the upload and the work directory. A test registers a set of command
 * lines with define() and passes the number it returns to the operation under test. Some tests put
 * a recording script in place of the command processor and read back what it saw with calls();
 * others run the real zip, 7z, arj and lzh tools and look at the files they leave. Settings and
 * run state are shared by the whole process, so the fixture sets them before each test.
 */
#include "base/runstate.h"
#include "config/settings.h"
#include "platform/dirs.h"
#include "run/resultfiles.h"
#include "support/inprocess.h"
#include "upload/archcmd.h"

#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// One run of the recorder: its first argument, the directory it was started in with links
// resolved, and its second argument, the command line before the real shell reads it.
struct recordedcall {
  std::string switch_, dir, line;
};

// A board for node 5, so the work directory is tmp/5 and archives are handled in tmp/arc5. The
// command processor is the real shell until recording() replaces it.
struct archcmd : testsupport::inprocess {
  std::string up, tmp, work; // canonical, as the recorder's pwd -P shows them

  // The canonical paths can only be taken of directories that exist, so up and tmp must be there
  // once the base class has set up the board.
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.s_updir = b.path("up");
    settings.comspec = "/bin/sh";
    runstate.node = 5;
    up = fs::canonical(b.path("up")).string();
    tmp = fs::canonical(b.path("tmp")).string();
    work = tmp + "/5";
  }

  soutrecord sout; // the record the test shows "checking..." in

  // The test of the upload, run in the upload directory.
  int check(const std::string &path, int i) { return checkfile(path, i, sout); }

  // Returns the definition's number counted from 1: the first call on an empty list gives 1, the
  // next 2. Earlier definitions stay, so one test can use several side by side.
  int define(const archdef &a) {
    settings.archdefs.push_back(a);
    settings.narch = static_cast<int>(settings.archdefs.size());
    return settings.narch;
  }

  // Descriptor 9 is closed only if this test put a file there; otherwise it might belong to
  // something else in the process.
  void TearDown() override {
    if (recorded) ::close(recordfd);
    inprocess::TearDown();
  }

  // Archivers are confined to their own directories: what a stand-in
  // records goes to descriptor 9, the file named here opened by the test.
  static constexpr int recordfd = 9;
  bool recorded = false;
  // Creates the file empty and puts it on descriptor 9, which dup2 leaves open across exec, so the
  // shell and what it starts inherit it.
  void recordinto(const std::string &rel) {
    recorded = true;
    b.write(rel, "");
    // Appending makes each write land at the file's present end. Once calls() has emptied the
    // file, the next record starts at its beginning instead of at the old offset, where a gap of
    // zero bytes would be read as separators.
    int fd = ::open(b.path(rel).c_str(), O_WRONLY | O_APPEND);
    ::dup2(fd, recordfd);
    ::close(fd);
  }

  // A stand-in command processor: records its switch, its directory and
  // the command line exactly, then runs the line with the real shell.
  void recording() {
    recordinto("calls");
    // Each field ends in a zero byte, which no argument can contain, so quotes, blanks and
    // newlines are recorded unchanged. The exec hands the real shell's exit code back to the
    // caller as the recorder's own.
    b.write("bin/recsh", "#!/bin/sh\n"
                         "printf '%s\\0%s\\0%s\\0' \"$1\" \"$(pwd -P)\" \"$2\" >&9\n"
                         "exec /bin/sh -c \"$2\"\n");
    // The script is started as a program, so it needs its execute permission.
    fs::permissions(b.path("bin/recsh"), fs::perms::owner_all);
    settings.comspec = b.path("bin/recsh");
  }
  // Takes the records made since the last call. The bytes "-c", "/t/5" and ": x", each followed by
  // a zero byte, come back as one record with switch -c, directory /t/5 and line ": x".
  std::vector<recordedcall> calls() {
    std::string raw = b.read("calls");
    std::vector<std::string> f;
    // z is the next zero byte and i the start of the field before it; text without a closing zero
    // byte is dropped.
    for (size_t i = 0, z; (z = raw.find('\0', i)) != std::string::npos; i = z + 1)
      f.push_back(raw.substr(i, z - i));
    std::vector<recordedcall> r;
    // Three fields make one record. The bound leaves out an incomplete group at the end, so f[i +
    // 2] stays in range.
    for (size_t i = 0; i + 2 < f.size(); i += 3) r.push_back({f[i], f[i + 1], f[i + 2]});
    // Emptied so that the next call returns only later runs, which lets a loop over cases check
    // each case by itself.
    b.write("calls", "");
    return r;
  }

  // Regular files below dir, relative paths, sorted.
  std::vector<std::string> files_below(const std::string &dir) {
    // Directories are walked but not listed, so an empty one does not show in the result. A
    // missing dir makes the iterator throw, which fails the test.
    std::vector<std::string> r;
    for (auto &e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) r.push_back(fs::relative(e.path(), dir).string());
    // The iterator's order is unspecified; sorting makes the result comparable with a fixed list.
    std::sort(r.begin(), r.end());
    return r;
  }
};

// The arguments come in the order unpack, pack, add file, add comment, test. A "-" switches a step
// off, while an empty string is still run, as a line with nothing but the suffix the program adds.
archdef commands(const std::string &unpack, const std::string &pack, const std::string &addfile,
                 const std::string &addcomment, const std::string &test, const std::string &ext = "zip") {
  archdef a;
  a.ext = ext;
  a.unpack = unpack;
  a.pack = pack;
  a.addfile = addfile;
  a.addcomment = addcomment;
  a.test = test;
  return a;
}
} // namespace

// The archivers get the archive under a plain name in the node's archive
// directory, never the upload's own name: a name that an archiver reads
// as a pattern, or that holds a placeholder, stays out of every command.
TEST_F(archcmd, each_operation_fills_its_placeholders_and_runs_in_its_directory) {
  recording();
  // The commands begin with ":", which the shell accepts with any arguments and ends with 0.
  // Nothing is changed, and the test that follows an add passes.
  int d = define(commands(": unpack %f -d %tmp/%node", ": pack %f", ": add %a %f", ": comm %a %f",
                          ": test %f"));
  // Only the first %f is filled in; the expected lines below keep the second one as it stands.
  int twice = define(commands(": %f %f", "", "", "", ""));
  int intmp = define(commands(": %f %tmp %node", "", "", "", ""));
  // The command lines carry the temporary directory as the settings spell it, but the recorder
  // reports resolved directories. So arc is built from b.path and arcdir from the canonical tmp.
  std::string upl = b.path("up/A.ZIP"), tmpd = b.path("tmp"), arc = tmpd + "/arc5/archive.zip";
  std::string arcdir = tmp + "/arc5";
  for (auto name : {"A.ZIP", "x%tmp.zip", "it's here.zip", "[a].zip"}) b.write(std::string("up/") + name, "PK");
  b.write("bbs/AD.TXT", "advert");
  b.write("bbs/-AD.TXT", "advert");
  b.write("tmp/comm-5", "comment");
  // One operation with the line and directory the recorder must have seen for it.
  struct linecase {
    const char *what;
    std::function<void()> run;
    std::string line, dir;
    bool retested; // a change is followed by the test of the changed archive
  } cases[] = {
      {"unpack", [&] { unpackupload(upl, d); }, ": unpack " + arc + " -d " + tmpd + "/5", work, false},
      {"second %f", [&] { unpackupload(upl, twice); }, ": " + arc + " %f", work, false},
      {"%tmp in the name", [&] { unpackupload(b.path("up/x%tmp.zip"), intmp); }, ": " + arc + " " + tmpd + " 5", work, false},
      {"quote in the name", [&] { unpackupload(b.path("up/it's here.zip"), twice); }, ": " + arc + " %f", work, false},
      {"pattern in the name", [&] { unpackupload(b.path("up/[a].zip"), twice); }, ": " + arc + " %f", work, false},
      {"pack", [&] { packworkdir(tmpd + "/NEW.ZIP", d); }, ": pack " + tmpd + "/NEW.ZIP> /dev/null", work, false},
      {"add file", [&] { addfiletoarchive("A.ZIP", b.path("bbs/AD.TXT"), d); }, ": add archive.zip AD.TXT > /dev/null", arcdir,
       true},
      {"leading dash", [&] { addfiletoarchive("[a].zip", b.path("bbs/-AD.TXT"), d); },
       ": add archive.zip ./-AD.TXT > /dev/null", arcdir, true},
      {"comment", [&] { addcommenttoarchive("A.ZIP", tmpd + "/comm-5", d); },
       ": comm archive.zip " + tmpd + "/comm-5> /dev/null", arcdir, true},
      {"test", [&] { EXPECT_EQ(check(upl, d), 0); }, ": test " + arc + "> /dev/null", arcdir, false},
      {"empty test", [&] { EXPECT_EQ(check(upl, twice), 0); }, "> /dev/null", arcdir, false},
  };
  for (auto &c : cases) {
    c.run();
    auto r = calls();
    // Stops the test on a wrong count, because the checks below index the records.
    ASSERT_EQ(r.size(), c.retested ? 2u : 1u) << c.what;
    EXPECT_EQ(r[0].switch_, "-c") << c.what;
    EXPECT_EQ(r[0].line, c.line) << c.what;
    EXPECT_EQ(r[0].dir, c.dir) << c.what;
    if (c.retested) {
      EXPECT_EQ(r[1].line, ": test " + arc + "> /dev/null") << c.what;
      EXPECT_EQ(r[1].dir, arcdir) << c.what;
    }
    EXPECT_TRUE(b.tree("tmp/arc5").empty()) << c.what; // the archive directory is emptied again
  }
}

TEST_F(archcmd, verbose2_appends_no_suffix) {
  recording();
  // With verbose2 the archiver's output is meant to be seen, so the lines below lack the ">
  // /dev/null" that the test above expects.
  runstate.verbose = runstate.verbose2 = true;
  int d = define(commands(": u %f", ": p %f", ": a %a %f", ": c %a %f", ": t %f"));
  b.write("up/x.zip", "PK");
  b.write("bbs/ad", "advert");
  b.write("tmp/cm", "comment");
  std::string arc = b.path("tmp/arc5/archive.zip");
  std::string out = output_of([&] {
    unpackupload(b.path("up/x.zip"), d);
    packworkdir("/n.zip", d);
    addfiletoarchive("x.zip", b.path("bbs/ad"), d);
    addcommenttoarchive("x.zip", b.path("tmp/cm"), d);
    check(b.path("up/x.zip"), d);
  });
  std::vector<std::string> lines;
  for (auto &c : calls()) lines.push_back(c.line);
  // Five operations give seven lines, since each of the two adds is followed by the test of the
  // changed archive.
  EXPECT_EQ(lines, (std::vector<std::string>{": u " + arc, ": p /n.zip", ": a archive.zip ad", ": t " + arc,
                                             ": c archive.zip " + b.path("tmp/cm"), ": t " + arc, ": t " + arc}));
}

TEST_F(archcmd, verbose_lines_name_each_operation) {
  int d = define(commands(":", ":", ":", ":", ":"));
  int none = define(commands(":", "-", "-", "-", "-"));
  // This path hides the fixture's record of the same name inside this test; check() still passes
  // the record.
  std::string sout = b.path("tmp") + "/sout5";
  b.write("up/x.zip", "PK");
  b.write("bbs/ad", "advert");
  std::string x = b.path("up/x.zip"), ad = b.path("bbs/ad");
  struct outcase {
    const char *what;
    std::function<void()> run;
    std::string verbose;
  } cases[] = {
      {"avaa", [&] { unpackupload(x, d); }, "** dbg: new \"avaa\" node#5\n"},
      {"pakkaa", [&] { packworkdir("/n.zip", d); }, "** dbg: new \"pakkaa\" node#5\n"},
      {"pakkaa skipped", [&] { packworkdir("/n.zip", none); }, "** dbg: \"pakkaa\" skipped.\n"},
      {"addf", [&] { addfiletoarchive(x, ad, d); }, "** dbg: new \"addf\" node#5\n"},
      {"addf skipped", [&] { addfiletoarchive(x, ad, none); }, "** dbg: \"addfile\" skipped.\n"},
      {"addcomm", [&] { addcommenttoarchive(x, ad, d); }, "** dbg: new \"addcomm\" node#5\n"},
      {"addcomm skipped", [&] { addcommenttoarchive(x, ad, none); }, "** dbg: \"addcomm\" skipped.\n"},
      {"checkfile", [&] { check(x, d); },
       "** dbg: Checking file..\n** dbg: writing hostscript information file:" + sout + "\n"},
      {"checkfile skipped", [&] { check(x, none); },
       "** dbg: Checking file..\n** dbg: \"checkfile\" skipped.\n"},
  };
  // Each operation runs twice, with verbose on and then off, so the second run shows that the text
  // comes from that switch alone.
  for (auto &c : cases) {
    runstate.verbose = true;
    EXPECT_EQ(output_of(c.run), c.verbose) << c.what;
    runstate.verbose = false;
    EXPECT_EQ(output_of(c.run), "") << c.what;
  }
}

TEST_F(archcmd, skipped_operations_run_nothing) {
  // The recorder is in place so that any command started by mistake would leave a record.
  recording();
  int none = define(commands("-", "-", "-", "-", "-", "executable"));
  b.write("up/P.EXE", "MZ");
  packworkdir(b.path("tmp/n.zip"), none);
  addfiletoarchive("P.EXE", b.path("bbs/ad"), none);
  addcommenttoarchive("P.EXE", b.path("tmp/comm-5"), none);
  EXPECT_EQ(check(b.path("up/P.EXE"), none), 0);
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(b.exists("tmp/sout5")); // no "checking..." for an untested type
}

TEST_F(archcmd, checkfile_shows_checking_and_returns_the_exit_code) {
  recordinto("seen");
  // The test command copies sout5 to descriptor 9 while it runs, which shows what was there at
  // that moment. The parentheses matter because "> /dev/null" is added directly behind: "exit 3>
  // /dev/null" would redirect descriptor 3 and lose the exit code.
  int d = define(commands("-", "-", "-", "-", "cat " + b.path("tmp/sout5") + " >&9; (exit 3)"));
  sout.sout_result = "Some User";
  b.write("up/X.ZIP", "PK");
  EXPECT_EQ(check(b.path("up/X.ZIP"), d), 3);
  EXPECT_EQ(b.read("seen"), "checking...\r\nSome User\r\n\r\n\r\n"); // written before the test ran
}

TEST_F(archcmd, checkfile_without_a_command_processor_is_a_failed_test) {
  int d = define(commands("-", "-", "-", "-", "true"));
  // The same definition passes with a working shell, so the failures below come from the command
  // processor alone. 127 is the shell's own code for a command it cannot find.
  EXPECT_EQ(check(b.path("up/X.ZIP"), d), 0);
  for (const char *comspec : {"", "/nonexistent/sh"}) {
    settings.comspec = comspec;
    EXPECT_EQ(check(b.path("up/X.ZIP"), d), 127) << comspec;
  }
}

TEST_F(archcmd, an_executable_is_copied_into_a_fresh_work_directory) {
  recording();
  // With "-" for unpacking, the type "executable" is copied; a type such as zip ends the run
  // instead, as a later test shows.
  int exe = define(commands("-", "-", "-", "-", "-", "executable"));
  b.write("tmp/5/old.txt", "old");
  b.write("tmp/5/sub/deep.txt", "old");
  // The length is given because the zero byte would otherwise end the string after "MZ": four
  // bytes and the seven of "payload" make 11.
  b.write("up/PROG.EXE", std::string("MZ\0\x90payload", 11));
  unpackupload(b.path("up/PROG.EXE"), exe);
  // the copy carries the upload's description into the work directory
  EXPECT_EQ(files_below(b.path("tmp/5")), (std::vector<std::string>{"PROG.EXE", "descript.ion"}));
  EXPECT_EQ(b.read("tmp/5/PROG.EXE"), std::string("MZ\0\x90payload", 11));
  EXPECT_TRUE(calls().empty());
  // Unpacking works inside the work directory, so the process must be back where it started
  // afterwards.
  EXPECT_EQ(platform::current_dir(), startdir);
}

TEST_F(archcmd, unpack_empties_the_work_directory_first) {
  // The relative name puts fresh.txt wherever the command runs, so finding it in tmp/5 also proves
  // the directory.
  int d = define(commands("echo new > fresh.txt", "-", "-", "-", "-"));
  b.write("tmp/5/old.txt", "old");
  b.write("tmp/5/sub/deep.txt", "old");
  unpackupload(b.path("up/A.ZIP"), d);
  EXPECT_EQ(files_below(b.path("tmp/5")), (std::vector<std::string>{"fresh.txt"}));
}

// Only a real, open, empty directory counts as cleared already: anything
// else is left to the full clearing.
TEST_F(archcmd, only_an_open_empty_real_directory_is_an_empty_work_directory) {
  // realdir tells whether tmp/5 is itself a directory after make; only then is the full clearing
  // tried as well.
  struct {
    const char *what;
    std::function<void()> make;
    bool empty, realdir;
  } cases[] = {
      {"empty", [] {}, true, true},
      {"a file", [&] { b.write("tmp/5/left.txt", "x"); }, false, true},
      {"a dot file", [&] { b.write("tmp/5/.left", "x"); }, false, true},
      {"shut to its owner", [&] { fs::permissions(b.path("tmp/5"), fs::perms::owner_read | fs::perms::owner_exec); },
       false, true},
      {"a link to an empty directory", [&] {
         fs::remove_all(b.path("tmp/5"));
         fs::create_directories(b.path("elsewhere"));
         fs::create_directory_symlink(b.path("elsewhere"), b.path("tmp/5"));
       }, false, false},
      {"missing", [&] { fs::remove_all(b.path("tmp/5")); }, false, false},
  };
  for (auto &c : cases) {
    // Removing a link takes the link and not its target, so the target directory is removed
    // separately.
    fs::remove_all(b.path("tmp/5"));
    fs::remove_all(b.path("elsewhere"));
    fs::create_directories(b.path("tmp/5"));
    c.make();
    EXPECT_EQ(workdirempty(5), c.empty) << c.what;
    if (!c.realdir) continue;
    EXPECT_TRUE(emptyworkdir(5)) << c.what;
    EXPECT_TRUE(workdirempty(5)) << c.what << ": as the clearing leaves it";
  }
}

TEST_F(archcmd, no_archiver_for_an_ordinary_type_stops_the_run) {
  int d = define(commands("-", "-", "-", "-", "-", "zip"));
  EXPECT_EQ(quitoutput([&] { unpackupload(b.path("up/A.ZIP"), d); }),
            "No archiver assigned for this file type. Quitting.\n");
}

namespace {
// A format with the commands of its real tools.
struct realformat {
  const char *ext;
  archdef def;
  std::string added; // where the added file lands after unpacking
};

// Zip must stay the first entry, since other tests take it by index 0. In the unpack, pack and
// test lines %f is the archive; in the add lines %a is the archive and %f the file to add.
std::vector<realformat> realformats() {
  return {
      {"zip",
       commands("unzip -o -q %f", "zip -q -r -y %f .", "zip -q -j %a %f", "zip -q -z %a < %f",
                "unzip -tq %f"),
       "ADVERT.TXT"},
      {"7z",
       commands("7z x -y -aoa -bso0 -bsp0 %f", "7z a -y -bso0 -bsp0 %f .", "7z a -bso0 %a %f", "-",
                "7z t -bso0 -bsp0 %f", "7z"),
       "ADVERT.TXT"},
      {"arj",
       commands("arj x -y %f", "arj a -r -y %f", "arj a -y -e %a %f", "arj c %a -y -z%f",
                "arj t %f -y", "arj"),
       "ADVERT.TXT"},
      // added under its bare name, though jlha keeps the directories it is
      // given; lhasa writes a name stored in capitals in lower case
      {"lzh", commands("lhasa xfq %f", "jlha cq %f *", "jlha aq %a %f", "-", "lhasa tq %f", "lzh"), "advert.txt"},
  };
}

// Kept without a line end, so that it can be searched for in an archive's raw bytes whatever line
// ends the archiver stores.
const std::string commenttext = "Checked by Kelvra";
} // namespace

TEST_F(archcmd, real_archivers_pack_test_add_and_unpack) {
  std::string ad = b.path("bbs/ADVERT.TXT"), comm = b.path("tmp/comm-5");
  b.write("bbs/ADVERT.TXT", "Visit our board\r\n");
  b.write("tmp/comm-5", commenttext + "\r\n\r\n");
  for (auto &f : realformats()) {
    int i = define(f.def);
    std::string name = std::string("TEST.") + f.ext, arc = b.path("up/" + name);
    // Clears what the previous format unpacked, which would otherwise be packed into this archive.
    fs::remove_all(b.path("tmp/5"));
    b.write("tmp/5/a.txt", "hello\r\n");
    b.write("tmp/5/sub/b.txt", "deep\r\n");
    packworkdir(arc, i);
    ASSERT_TRUE(b.exists("up/" + name)) << f.ext;
    EXPECT_EQ(check(arc, i), 0) << f.ext;
    addfiletoarchive(name, ad, i);
    addcommenttoarchive(name, comm, i);
    EXPECT_EQ(check(arc, i), 0) << f.ext;
    // Must be gone after unpacking, or the list of files below would show it.
    b.write("tmp/5/stale.txt", "stale");
    output_of([&] { unpackupload(arc, i); }); // unpacking shows the archiver's output
    std::vector<std::string> want{"a.txt", "sub/b.txt", f.added};
    // The added name's place depends on its case: ADVERT.TXT sorts before a.txt, but advert.txt
    // comes after it.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files_below(b.path("tmp/5")), want) << f.ext;
    EXPECT_EQ(b.read("tmp/5/sub/b.txt"), "deep\r\n") << f.ext;
    EXPECT_EQ(b.read("tmp/5/" + f.added), "Visit our board\r\n") << f.ext;
    if (f.def.addcomment != "-") {
      EXPECT_NE(b.read("up/" + name).find(commenttext), std::string::npos) << f.ext;
    }
  }
}

// The upload is replaced only by a changed archive that passes its test;
// whatever else the archiver does, the upload stays as it was.
TEST_F(archcmd, an_add_that_breaks_or_loses_the_archive_keeps_the_upload) {
  archdef zip = realformats()[0].def;
  b.write("bbs/ADVERT.TXT", "Visit our board\r\n");
  b.write("tmp/5/data.txt", "data\r\n");
  // These commands all end with 0, so the exit code tells nothing and only the test of the changed
  // archive can find the damage.
  struct { const char *what, *addfile; } cases[] = {
      {"cut short", "truncate -s 100 %a"},
      {"removed", "rm %a"},
      {"replaced by text", "echo not an archive > %a"},
  };
  for (auto &c : cases) {
    archdef d = zip;
    d.addfile = c.addfile;
    int i = define(d);
    packworkdir(b.path("up/KEEP.ZIP"), i);
    // Read after packing, so the comparison is with the archive this round started from.
    std::string before = b.read("up/KEEP.ZIP");
    std::string out = output_of([&] { addfiletoarchive("KEEP.ZIP", b.path("bbs/ADVERT.TXT"), i); });
    EXPECT_EQ(out, "addf: the changed archive did not pass its test; the upload stays as it was.\n") << c.what;
    EXPECT_EQ(b.read("up/KEEP.ZIP"), before) << c.what;
    // Also shows that no temporary copy is left beside the upload.
    EXPECT_EQ(files_below(b.path("up")), std::vector<std::string>{"KEEP.ZIP"}) << c.what;
    EXPECT_TRUE(b.tree("tmp/arc5").empty()) << c.what;
  }
}

TEST_F(archcmd, a_missing_file_to_add_is_named_and_nothing_runs) {
  recording();
  int d = define(commands("-", "-", ": add %a %f", "-", "-"));
  b.write("up/A.ZIP", "PK");
  EXPECT_EQ(output_of([&] { addfiletoarchive("A.ZIP", b.path("bbs/NONE.TXT"), d); }),
            "addf: " + b.path("bbs/NONE.TXT") + ": no such file. Not added.\n");
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(b.read("up/A.ZIP"), "PK");
}

TEST_F(archcmd, a_damaged_zip_fails_its_test) {
  int zip = define(realformats()[0].def);
  std::string text;
  // The numbers 1 to 2000 with their line ends make 10893 bytes, varied enough that the packed
  // archive stays above the 1000 bytes asserted below. A third of the way in is then well past the
  // entry's header, inside the packed data.
  for (int n = 1; n <= 2000; ++n) text += std::to_string(n) + "\r\n";
  b.write("tmp/5/data.txt", text);
  packworkdir(b.path("up/GOOD.ZIP"), zip);
  std::string good = b.read("up/GOOD.ZIP");
  ASSERT_GT(good.size(), 1000u);
  std::string flipped = good;
  // Inverting all eight bits changes the byte whatever its value was.
  flipped[good.size() / 3] ^= '\xff';
  flipped[good.size() / 3 + 1] ^= '\xff';
  struct { const char *name; std::string bytes; } damaged[] = {
      {"FLIPPED.ZIP", flipped}, {"SHORT.ZIP", good.substr(0, good.size() / 2)}};
  // The undamaged archive must pass first, or the failures below would prove nothing. The
  // shortened one loses its end, where ZIP keeps its central directory.
  EXPECT_EQ(check(b.path("up/GOOD.ZIP"), zip), 0);
  for (auto &d : damaged) {
    b.write(std::string("up/") + d.name, d.bytes);
    EXPECT_NE(check(b.path(std::string("up/") + d.name), zip), 0) << d.name;
  }
}

TEST_F(archcmd, hostile_upload_names_reach_the_archiver_as_names) {
  int zip = define(realformats()[0].def);
  b.write("bbs/ADVERT.TXT", "Visit our board\r\n");
  b.write("tmp/comm-5", commenttext + "\r\n\r\n");
  const char *names[] = {
      "x;touch INJECTED.zip",
      "$(touch INJECTED).zip",
      "`touch INJECTED`.zip",
      "it's \"quoted\" '$(touch INJECTED)'.zip",
      "two  blanks && touch INJECTED || x.zip",
      "-x.zip",
      "--help.zip",
      "%tmp;touch INJECTED.zip",
      "line\ntouch INJECTED\n.zip",
      "a|touch INJECTED>b.zip",
  };
  // Every injection would create a file whose name begins with INJECTED
  // in the directory the command runs in; look after every operation,
  // since unpacking empties the work directory.
  auto injected = [&] {
    // Searches the whole board, so a stray file is found whichever directory the command ran in.
    std::string found;
    for (auto &e : fs::recursive_directory_iterator(b.root()))
      if (e.path().filename().string().rfind("INJECTED", 0) == 0) found += e.path().string() + " ";
    return found;
  };
  for (const char *name : names) {
    // From the second name on, ADVERT.TXT from the last unpacking is still here and is packed too.
    // Adding the advert then replaces that entry, so two files are expected in every round.
    b.write("tmp/5/inside.txt", "payload\r\n");
    std::string arc = b.path(std::string("up/") + name);
    packworkdir(arc, zip);
    EXPECT_EQ(injected(), "") << name;
    ASSERT_TRUE(b.exists(std::string("up/") + name)) << name;
    EXPECT_EQ(check(arc, zip), 0) << name;
    addfiletoarchive(name, b.path("bbs/ADVERT.TXT"), zip);
    addcommenttoarchive(name, b.path("tmp/comm-5"), zip);
    EXPECT_EQ(injected(), "") << name;
    unpackupload(arc, zip);
    EXPECT_EQ(injected(), "") << name;
    EXPECT_EQ(files_below(b.path("tmp/5")), (std::vector<std::string>{"ADVERT.TXT", "inside.txt"}))
        << name;
    EXPECT_NE(b.read(std::string("up/") + name).find(commenttext), std::string::npos) << name;
  }
  // every name above is one archive in the upload directory, nothing else
  EXPECT_EQ(files_below(b.path("up")).size(), std::size(names));
}
