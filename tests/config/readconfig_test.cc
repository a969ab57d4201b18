/*
 * Drives the configuration reader in two ways. The stop and warning tests derive a configuration
 * from basic_config, run the whole program on a temporary board and check its exit status, output
 * and result files. The readcfg tests call newinit and readconfig in this process and then look at
 * the global settings and runstate, which is why load begins with resetstate. Node 5 is used
 * throughout, hence the names tmp/sin5, tmp/sout5 and tmp/srun5.
 */
#include "base/runstate.h"
#include "base/stop.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "platform/dirs.h"
#include "platform/environ.h"
#include "support/inprocess.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::run_kelvra;
using testsupport::tempboard;

namespace {
using keychange = std::pair<std::string, std::optional<std::string>>;

// basic_config() with key lines replaced, or removed for nullopt; a key it
// lacks is added at the top of [main]. Then extra sections are appended.
std::string configwith(const std::vector<keychange> &changes, const std::string &extra = "") {
  std::string base = testsupport::basic_config(), out;
  std::vector<keychange> pending = changes;
  size_t i = 0;
  while (i < base.size()) {
    size_t j = base.find('\n', i);
    std::string line = base.substr(i, j - i);
    i = j + 1;
    bool keep = true;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (line.compare(0, it->first.size(), it->first) != 0) continue;
      if (it->second) out += it->first + *it->second + "\n";
      // Erasing invalidates the iterator, so the loop has to be left at once.
      pending.erase(it);
      keep = false;
      break;
    }
    if (keep) out += line + "\n";
    if (line == "[main]") {
      // Keys basic_config lacks go directly under the header.
      for (auto &c : changes) {
        // A key is lacking when no line of the base begins with it, in whatever section; a removal
        // has nothing to add.
        if (!c.second || base.find("\n" + c.first) != std::string::npos) continue;
        out += c.first + *c.second + "\n";
      }
    }
  }
  return out + extra;
}

// Reads a configuration in this process, for node 5 and the upload f.zip.
struct readcfg : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    // readconfig takes the user from this file, so it must be there before load runs. Its first
    // line is the name later found in username.
    b.write("tmp/sin5", "Vir Urere\r\n1\r\n");
  }
  void load(const std::string &config, const std::string &upload = "f.zip") {
    // The order matters: resetstate comes first so that it cannot wipe what is set after it, and
    // newinit and readconfig follow once the node, upload, date and configuration path are in
    // place. The fixed date makes an expanded %d predictable.
    testsupport::resetstate();
    runstate.node = 5;
    runstate.user_file_name = upload;
    runstate.cur_year = "1996";
    runstate.cur_month = "7";
    runstate.cur_day = "7";
    runstate.sconf = b.config(config);
    newinit();
    readconfig();
  }
};

std::string lastline(const std::string &out) {
  std::string s = out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  // Without a newline rfind gives npos, and npos + 1 is 0, so a single line comes back whole.
  return s.substr(s.rfind('\n') + 1);
}

std::string entries(const std::string &prefix, int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += prefix + std::to_string(i) + "\n";
  return s;
}
} // namespace

TEST(readconfig_stops, each_bad_or_missing_value_stops_with_its_message) {
  const char *notconfig = "sconf: Hmm.. File doesn't look like sconf file. quitting.";
  // Many values lie just outside what is taken: 2147483648 is one more than a signed 32-bit
  // integer holds, $100000000 is 2 to the 32nd in hexadecimal, the blank after 3 spoils the
  // number, and a lone $ has no digits. The cases with several faults fix the order of reading:
  // vprg= before nodes=, visibilitylevel= and verrorlevel= before scanhour= and dossleep=, and
  // mode= before dossleep=.
  struct { std::vector<keychange> changes; const char *message; } cases[] = {
      {{{"vprg=", std::nullopt}}, notconfig},
      {{{"vprg=", ""}}, notconfig},
      {{{"nodes=", "3 "}}, "sconf: [main]: invalid nodenumber."},
      {{{"nodes=", std::nullopt}}, "sconf: [main]: invalid nodenumber."},
      {{{"visibilitylevel=", "one"}}, "sconf: [main]: integer value expected."},
      {{{"verrorlevel=", ""}}, "verrorlevel: integer value expected. quitting."},
      {{{"verrorlevel=", "2147483648"}}, "verrorlevel: integer value expected. quitting."},
      {{{"scanhour=", "3h"}}, "scanhour: integer value expected. quitting."},
      {{{"mode=", "$"}}, "mode: integer value expected. quitting."},
      {{{"speed=", std::nullopt}}, "speed: integer value expected. quitting."},
      {{{"node=", " "}}, "node: integer value expected. quitting."},
      {{{"dossleep=", "$100000000"}}, "dossleep: integer value expected. quitting."},
      {{{"nestdepth=", "-1"}}, "nestdepth: whole number expected. quitting."},
      {{{"nestdepth=", "two"}}, "nestdepth: whole number expected. quitting."},
      {{{"runlimit=", "10s"}}, "runlimit: whole number expected. quitting."},
      {{{"unpacklimit=", "1G"}}, "unpacklimit: whole number expected. quitting."},
      {{{"laterretry=", "5m"}}, "laterretry: whole number expected. quitting."},
      // Read as no duplicate check at all, it ended the run as if it had
      // given a verdict: the script read the last upload's.
      {{{"dupecheck=", "yes"}}, "dupecheck: no, content, name or both expected. quitting."},
      {{{"dupecheck=", "Content"}}, "dupecheck: no, content, name or both expected. quitting."},
      // Several faults: the first key read decides.
      {{{"vprg=", std::nullopt}, {"nodes=", "x"}}, notconfig},
      {{{"dossleep=", "x"}, {"visibilitylevel=", "x"}, {"scanhour=", "x"}},
       "sconf: [main]: integer value expected."},
      {{{"dossleep=", "x"}, {"scanhour=", "x"}, {"verrorlevel=", "x"}},
       "verrorlevel: integer value expected. quitting."},
      {{{"dossleep=", "x"}, {"mode=", "x"}}, "mode: integer value expected. quitting."},
  };
  for (auto &c : cases) {
    tempboard b;
    b.write("tmp/sin5", "U\r\n-\r\n");
    b.write("tmp/sout5", "ok\r\nOld User\r\nOLD.ZIP\r\n\r\n"); // the last run's verdict
    b.config(configwith(c.changes));
    auto r = run_kelvra({"5", "f.zip"}, b.root());
    EXPECT_EQ(r.status, exit_configerror) << c.message;
    // The usual line stands whole, then what was found and where.
    EXPECT_NE(r.out.find(std::string("\n") + c.message + "\n" + b.path("sconf") + ":"), std::string::npos) << r.out;
    // The script waiting on the node sees the run end, never the last verdict.
    EXPECT_EQ(b.read("tmp/srun5"), "-\r\n") << c.message;
    EXPECT_EQ(b.read("tmp/sout5"), "crash\r\n\r\n\r\n\r\n") << c.message;
  }
}

// Each detail line names the file, the line and the key with what it holds.
TEST(readconfig_stops, the_detail_names_the_line_the_key_and_its_value) {
  struct { std::vector<keychange> changes; std::string detail; } cases[] = {
      {{{"nodes=", "four"}}, ":4: nodes=four: a whole number is expected."},
      {{{"nodes=", std::nullopt}, {"nodez=", "4"}}, ": [main] has no nodes= line (line 2: nodez= is not read)."},
      {{{"runlimit=", "10s"}}, ":2: runlimit=10s: a whole number of 0 or more is expected."},
      {{{"checkfile=", "Yes"}}, ":2: checkfile=Yes: only yes or no is taken (a capital letter or a blank counts). quitting."},
      {{{"checkfile=", "yes "}}, ":2: checkfile=yes : only yes or no is taken"},
      {{{"dupecheck=", "yes"}}, ":2: dupecheck=yes: no, content, name or both is taken."},
      {{{"vcmdline=", "--no-summary -i"}}, ":3: vcmdline=--no-summary -i: no %f, so the scanner would not see the upload. quitting."},
      {{{"vcmdline=", std::nullopt}}, ": [main] has no vcmdline= line. The scanner needs one, with %f. quitting."},
      {{{"vprg=", std::nullopt}, {"vprog=", "/bin/true"}}, ": [main] has no vprg= line (line 2: vprog= is not read)."},
  };
  for (auto &c : cases) {
    tempboard b;
    b.write("tmp/sin5", "U\r\n-\r\n");
    b.config(configwith(c.changes));
    auto r = run_kelvra({"5", "f.zip"}, b.root());
    EXPECT_EQ(r.status, exit_configerror) << c.detail;
    EXPECT_NE(r.out.find(b.path("sconf") + c.detail), std::string::npos) << c.detail << "\n" << r.out;
  }
}

// A file that is no configuration at all lacks tmpdir= too: it is named
// as no configuration first, and alone.
TEST(readconfig_stops, a_file_that_is_no_configuration_says_so_first) {
  // The third text has a [main] header and a nodes= line and is still refused as no configuration:
  // vprg= is what the reader goes by.
  for (const char *text : {"Dear SysOp,\nthis is a letter.\n", "", "[main]\nnodes=3\n"}) {
    tempboard b;
    b.config(text);
    auto r = run_kelvra({"5", "f.zip"}, b.root());
    EXPECT_EQ(r.status, exit_configerror) << r.out;
    EXPECT_NE(r.out.find("sconf: Hmm.. File doesn't look like sconf file. quitting.\n" + b.path("sconf") +
                         ": [main] has no vprg= line."),
              std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("tmpdir"), std::string::npos) << r.out;
  }
}

// A scanner line cut at 255 characters loses the %f past the cut: the
// cut is named, not the missing %f it causes.
TEST(readconfig_stops, a_scanner_line_cut_before_its_f_is_named_as_too_long) {
  tempboard b;
  b.write("tmp/sin5", "U\r\n-\r\n");
  // vcmdline= takes 9 characters, --no-summary with its blank 13 and the filling 250, so %f begins
  // at character 274, past the 255 that are kept.
  b.config(configwith({{"vcmdline=", "--no-summary " + std::string(250, 'x') + " %f"}}));
  auto r = run_kelvra({"5", "f.zip"}, b.root());
  EXPECT_EQ(r.status, exit_configerror) << r.out;
  EXPECT_NE(r.out.find(b.path("sconf") + ":3: longer than 255 characters; the reader would cut it. quitting."),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("no %f"), std::string::npos) << r.out;
}

// Without a tmpdir the result files would land in /, with a relative one
// wherever the script runs: neither is taken, and nothing is written.
TEST(readconfig_stops, tmpdir_missing_or_relative_is_an_error) {
  struct { std::optional<std::string> value; std::string says; } cases[] = {
      {std::nullopt, ": [main] has no tmpdir= line (line 2: tmpdr= is not read): the work directory is needed"},
      {"tmp", ":7: tmpdir=tmp: the work directory must be an absolute path. quitting."},
  };
  for (auto &c : cases) {
    tempboard b;
    std::vector<keychange> changes = {{"tmpdir=", c.value}};
    if (!c.value) changes.push_back({"tmpdr=", "@ROOT@/tmp"});
    b.config(configwith(changes));
    b.mkdir("cwd");
    // The program starts in an empty directory away from the board, so it is given the
    // configuration by full path, and anything written relative to the current directory would
    // show up in cwd.
    auto r = run_kelvra({"5", "f.zip", "sconf=" + b.path("sconf")}, b.path("cwd"));
    EXPECT_EQ(r.status, exit_configerror) << r.out;
    EXPECT_NE(r.out.find(b.path("sconf") + c.says), std::string::npos) << r.out;
    EXPECT_TRUE(b.tree("cwd").empty()) << "wrote into the current directory";
    EXPECT_FALSE(b.exists("tmp/sin5"));
  }
}

// The board's script sends standard output to /dev/null: what is wrong
// reaches standard error too, and only then.
TEST(readconfig_stops, problems_go_to_standard_error_too) {
  tempboard b;
  b.write("tmp/sin5", "U\r\n-\r\n");
  b.config(configwith({{"nodes=", "four"}}));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  // The child redirects both streams before execkelvra, since descriptors set up this way carry
  // over into the program it becomes.
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(fds[1], 2);
    ::close(fds[0]);
    testsupport::execkelvra({"5", "f.zip"}, b.root());
  }
  ::close(fds[1]);
  // Reading ends only when no process holds the write end any more, so the parent has closed its
  // own copy first. The pipe is drained before waitpid, or a child with much to say could block on
  // a full pipe while the parent waits for it.
  std::string err;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), exit_configerror);
  // Equality and not a search: standard error must hold these two lines and nothing else.
  EXPECT_EQ(err, "sconf: [main]: invalid nodenumber.\n" + b.path("sconf") + ":4: nodes=four: a whole number is expected.\n");
}

TEST(readconfig_stops, a_missing_configuration_file_is_named) {
  tempboard b;
  auto r = run_kelvra({"5", "f.zip", "sconf=" + b.path("nothere")}, b.root());
  EXPECT_EQ(r.status, exit_configerror);
  EXPECT_EQ(lastline(r.out), b.path("nothere") + ": no such file.");
}

// The counterpart to the stops above: with the base unchanged the run gets past the reader, so a
// stop there is due to the changed key.
TEST(readconfig_stops, a_good_configuration_reaches_the_mode) {
  tempboard b;
  b.write("tmp/sin5", "U\r\n-\r\n");
  b.config(testsupport::basic_config());
  auto r = run_kelvra({"5", "-", "login"}, b.root());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lastline(r.out), "--> Run BBBS before running Kelvra."); // login, without a board
}

TEST(readconfig_warnings, long_lists_and_empty_signatures_are_reported_once) {
  tempboard b;
  b.write("tmp/sin5", "U\r\n-\r\n");
  // Entry 2 has an offset but no bytes, and the single digit of entry 3 makes no whole byte.
  // [unpack-all] has a line for each of the three signatures, since a shorter list stops the run.
  // The 251 words are one over the limit.
  b.config(testsupport::basic_config() + "[af_ident]\n00 504b0304\n00\n00 5\n" + "[unpack-all]\n-\n-\n-\n" +
           "[dudetalk-words]\n" + entries("w", 251));
  auto r = run_kelvra({"5", "-", "login"}, b.root());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nsconf: [af_ident]: entry 2 defines no signature; it matches no file.\n"
                       "sconf: [af_ident]: entry 3 defines no signature; it matches no file.\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("entry 1 defines"), std::string::npos);
  EXPECT_NE(r.out.find("\nsconf: [dudetalk-words]: more than 250 entries, the rest is ignored.\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(lastline(r.out), "--> Run BBBS before running Kelvra."); // login, without a board
}

// A value kept in 8 bits is read modulo 256, and the reader says what it
// kept: verrorlevel=256 reads as 0, a clean scan's code, so every clean
// upload would be judged virus.
TEST(readconfig_warnings, an_eight_bit_value_out_of_range_names_the_key_and_what_it_reads_as) {
  // -1 wraps to 255, and $1FF is 511, which leaves 255 after taking off 256. The added words about
  // clean uploads belong to the verrorlevel= that reads as 0.
  struct { keychange change; std::string says; } cases[] = {
      {{"verrorlevel=", "256"}, ":12: verrorlevel=256 reads as 0: only 0 to 255 is kept (the value modulo 256); 0 is a clean "
                                "scan, so every clean upload would be judged virus.\n"},
      {{"verrorlevel=", "-1"}, ":12: verrorlevel=-1 reads as 255: only 0 to 255 is kept (the value modulo 256).\n"},
      {{"mode=", "$1FF"}, ":17: mode=$1FF reads as 255: only 0 to 255 is kept (the value modulo 256).\n"},
  };
  for (auto &c : cases) {
    tempboard b;
    b.write("tmp/sin5", "U\r\n-\r\n");
    b.config(configwith({c.change}));
    auto r = run_kelvra({"5", "-", "login"}, b.root());
    EXPECT_EQ(r.status, 0) << r.out;
    std::string line = b.path("sconf") + c.says;
    size_t at = r.out.find(line);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << "named once\n" << r.out;
  }
  // Both ends of the range are kept as written and draw no warning.
  tempboard b;
  b.write("tmp/sin5", "U\r\n-\r\n");
  b.config(configwith({{"verrorlevel=", "255"}, {"mode=", "0"}}));
  EXPECT_EQ(run_kelvra({"5", "-", "login"}, b.root()).out.find("reads as"), std::string::npos);
}

TEST_F(readcfg, integers_take_sign_hex_and_eight_bit_storage) {
  // 256 and 300 are stored modulo 256 as 0 and 44, while the 32-bit values keep their sign, so
  // $FFFFFFFF is -1. Blanks before a number are passed over, although one after it is an error.
  // nodes= is not changed here and still reads 3.
  struct { const char *key, *value; } cases[] = {
      {"verrorlevel=", "256"}, {"mode=", "300"}, {"speed=", "$FFFFFFFF"},
      {"node=", "+7"}, {"dossleep=", "-5"}, {"visibilitylevel=", "  12"}, {"scanhour=", "$17"},
  };
  std::vector<keychange> changes;
  for (auto &c : cases) changes.push_back({c.key, c.value});
  load(configwith(changes));
  EXPECT_EQ(settings.verrorlevel, 0);
  EXPECT_EQ(settings.mode, 44);
  EXPECT_EQ(settings.speed, -1);
  EXPECT_EQ(settings.node, 7);
  EXPECT_EQ(settings.dossleep, -5);
  EXPECT_EQ(settings.visibilitylevel, 12);
  EXPECT_EQ(settings.scanhour, 23);
  EXPECT_EQ(settings.nodes, 3);

  load(configwith({{"verrorlevel=", "-1"}, {"mode=", "$1FF"}}));
  EXPECT_EQ(settings.verrorlevel, 255);
  EXPECT_EQ(settings.mode, 255);
}

TEST_F(readcfg, optional_counts_have_their_defaults) {
  // The member pointer lets one loop check all four settings. Without a value the key is left out,
  // as it is in the base, and an empty nestdepth= counts as left out too. 0 is a value in its own
  // right and does not bring back the default.
  struct { const char *key; std::optional<std::string> value; int32_t want; int32_t settingsrec::*field; } cases[] = {
      {"nestdepth=", std::nullopt, defaultnestdepth, &settingsrec::nestdepth},
      {"nestdepth=", "", defaultnestdepth, &settingsrec::nestdepth},
      {"nestdepth=", "0", 0, &settingsrec::nestdepth},
      {"nestdepth=", "$10", 16, &settingsrec::nestdepth},
      {"runlimit=", std::nullopt, defaultrunlimit, &settingsrec::runlimit},
      {"runlimit=", "0", 0, &settingsrec::runlimit},
      {"runlimit=", "90", 90, &settingsrec::runlimit},
      {"unpacklimit=", std::nullopt, defaultunpacklimit, &settingsrec::unpacklimit},
      {"unpacklimit=", "0", 0, &settingsrec::unpacklimit},
      {"unpacklimit=", "4096", 4096, &settingsrec::unpacklimit},
      {"laterretry=", std::nullopt, defaultlaterretry, &settingsrec::laterretry},
      {"laterretry=", "0", 0, &settingsrec::laterretry},
      {"laterretry=", "30", 30, &settingsrec::laterretry},
  };
  for (auto &c : cases) {
    std::vector<keychange> changes;
    if (c.value) changes.push_back({c.key, *c.value});
    load(configwith(changes));
    EXPECT_EQ(settings.*c.field, c.want) << c.key << c.value.value_or("(none)");
  }
}

TEST_F(readcfg, archiver_definitions_decode_their_signatures) {
  // The sections are parallel lists: line n of each belongs to archiver n. A - holds the place of
  // a command an archiver lacks; leaving it out would shift the later ones. In [af_ident] the
  // first two digits are the offset of the signature and the rest its bytes, so 02 2d6c68 means
  // three bytes at offset 2.
  load(testsupport::basic_config() +
       "[af_ident]\n"
       "00 504b0304\n"
       "00 60ea\n"
       "02 2d6c68\n"
       "00 526172211a0700\n"
       "00 377abcaf271c\n"
       "00 4d5a\n"
       "[af_ext]\n"
       "zip\narj\nlzh\nrar\n7z\nexecutable\n"
       "[unpack-all]\n"
       "unzip -o -q %f\narj x -y %f\nlha xfq %f\n7z x -y %f\n7z x -y -aoa -bso0 -bsp0 %f\n-\n"
       "[pack-all]\n"
       "zip -q -r -y %a .\narj a -r -y %a\n-\n-\n7z a -y -bso0 -bsp0 %a .\n-\n"
       "[add-file]\n"
       "zip -q -j %a %f\narj a -y -e %a %f\n-\n-\n7z a -bso0 %a %f\n-\n"
       "[add-comment]\n"
       "zip -q -z %a < %f\narj c %a -y -z%f\n-\n-\n-\n-\n"
       "[arch-test]\n"
       "unzip -tq %f\narj t %f -y\nlha tq %f\n7z t -bso0 -bsp0 %f\n7z t -bso0 -bsp0 %f\n-\n");
  ASSERT_EQ(settings.narch, 6);
  // The rar signature ends in a zero byte, so its length is given; from the literal alone the
  // string would stop at six bytes.
  struct { const char *ext; int ofs; std::string bytes; const char *unpack, *test; } want[] = {
      {"zip", 0, "\x50\x4b\x03\x04", "unzip -o -q %f", "unzip -tq %f"},
      {"arj", 0, "\x60\xea", "arj x -y %f", "arj t %f -y"},
      {"lzh", 2, "\x2d\x6c\x68", "lha xfq %f", "lha tq %f"},
      {"rar", 0, std::string("\x52\x61\x72\x21\x1a\x07\x00", 7), "7z x -y %f", "7z t -bso0 -bsp0 %f"},
      {"7z", 0, "\x37\x7a\xbc\xaf\x27\x1c", "7z x -y -aoa -bso0 -bsp0 %f", "7z t -bso0 -bsp0 %f"},
      {"executable", 0, "MZ", "-", "-"},
  };
  for (int i = 1; i <= 6; ++i) {
    const archdef &a = archdefn(i);
    auto &w = want[i - 1];
    EXPECT_EQ(a.ext, w.ext);
    EXPECT_EQ(a.sigofs, w.ofs) << w.ext;
    EXPECT_EQ(a.siglen, static_cast<int>(w.bytes.size())) << w.ext;
    EXPECT_EQ(a.sigbytes, w.bytes) << w.ext;
    EXPECT_EQ(a.unpack, w.unpack);
    EXPECT_EQ(a.test, w.test);
  }
  EXPECT_EQ(archdefn(1).ident, "00 504b0304");
  EXPECT_EQ(archdefn(1).pack, "zip -q -r -y %a .");
  EXPECT_EQ(archdefn(2).addcomment, "arj c %a -y -z%f");
  EXPECT_EQ(archdefn(5).addfile, "7z a -bso0 %a %f");
}

TEST_F(readcfg, capital_digits_odd_lengths_and_short_entries_decode_as_written) {
  load(testsupport::basic_config() +
       "[af_ident]\n"
       "00 504B0304\n" // B counts as 16: 4B gives 0x50
       "0A 1F\n"       // offset 0*16+16, byte 16+16
       "FF 504b0\n"    // offset (16*16+16) mod 256; the odd last digit is ignored
       "00 50\n"
       "00 5\n"
       "7\n"
       "[af_ext]\nzip\n"
       "[unpack-all]\n-\n-\n-\n-\n-\nx\n"
       "[arch-test]\nunzip -tq %f\n-\n");
  ASSERT_EQ(settings.narch, 6);
  // The last entry, 7, has no second digit, and that counts as 16 just as a capital does: the
  // offset is 7*16+16 = 128, with no bytes after it. The single digit of 00 5 is half a byte and
  // gives none either.
  struct { int ofs, len; std::string bytes; } want[] = {
      {0, 4, "\x50\x50\x03\x04"}, {16, 1, "\x20"}, {16, 2, "\x50\x4b"},
      {0, 1, "\x50"}, {0, 0, ""}, {7 * 16 + 16, 0, ""},
  };
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(archdefn(i).sigofs, want[i - 1].ofs) << i;
    EXPECT_EQ(archdefn(i).siglen, want[i - 1].len) << i;
    EXPECT_EQ(archdefn(i).sigbytes, want[i - 1].bytes) << i;
  }
  // Shorter parallel lists give empty commands, not "-" (with a warning;
  // a short [unpack-all] stops the run).
  EXPECT_EQ(archdefn(2).test, "-");
  EXPECT_EQ(archdefn(3).test, "");
  EXPECT_EQ(archdefn(2).ext, "");
  EXPECT_EQ(archdefn(6).unpack, "x");
}

TEST_F(readcfg, lists_hold_at_most_250_entries_and_phrases_follow_the_words) {
  std::string nounpack;
  // There must be a command for each signature kept, or the short [unpack-all] would stop the run.
  for (int i = 0; i < 260; ++i) nounpack += "-\n";
  // The counter joins the signature text, so the last entry kept can be told by its ident, 00
  // 4d5a250. [move] and [movedir] pair up by position, and the third extension, lacking a
  // directory, gets an empty one. Phrases beyond the number of words are dropped, here extra.
  load(testsupport::basic_config() + "[af_ident]\n" + entries("00 4d5a", 260) + "[unpack-all]\n" + nounpack +
       "[move]\n.zip\n.arj\n.gif\n[movedir]\n/a\n/b\n" +
       "[dudetalk-words]\nhello\nbye\n[dudetalk-phrases]\nhi!\nsee you\nextra\n" +
       "[dudetalk-random]\n" + entries("r", 251) +
       "[user-found-message]\nDear %u,\n\\n\n");
  EXPECT_EQ(settings.narch, 250);
  EXPECT_EQ(settings.archdefs.size(), 250u);
  EXPECT_EQ(archdefn(250).ident, "00 4d5a250");
  ASSERT_EQ(settings.nmove, 3);
  EXPECT_EQ(settings.moverules[0].ext, ".zip");
  EXPECT_EQ(settings.moverules[1].dir, "/b");
  EXPECT_EQ(settings.moverules[2].dir, "");
  EXPECT_EQ(settings.dtwords, (std::vector<std::string>{"hello", "bye"}));
  EXPECT_EQ(settings.dtphrases, (std::vector<std::string>{"hi!", "see you"}));
  EXPECT_EQ(settings.dtrandom.size(), 250u);
  EXPECT_EQ(settings.ufmsg, (std::vector<std::string>{"Dear %u,", "\\n"}));
  EXPECT_EQ(settings.vfoundtpl.size(), 7u);
}

TEST_F(readcfg, text_and_yes_no_keys) {
  // A - stands for nothing: predescstring= becomes empty and checkfile= reads as no. The keys for
  // unknown formats are read from a section of their own.
  load(configwith({{"addfile=", "-"},
                   {"found-conf=", "12"},
                   {"found-cmdline=", "post %a %u %f"},
                   {"predescstring=", "-"},
                   {"addpicturedesc=", "yes"},
                   {"checkfile=", "-"},
                   {"addfaildesc=", "no"},
                   {"addcomment=", "no"}},
                  "[moveunknownformat]\nunknowndir=/unk\nmoveunknownfile=yes\n"));
  EXPECT_EQ(settings.vprg, "/bin/true");
  EXPECT_EQ(settings.vcmdline, "%f");
  EXPECT_EQ(settings.found_user, "Sysop");
  EXPECT_EQ(settings.found_conf, "12");
  EXPECT_EQ(settings.found_cmdline, "post %a %u %f");
  EXPECT_EQ(settings.predescstring, "");
  EXPECT_EQ(settings.s_updir, b.path("up"));
  EXPECT_EQ(settings.name, "Kelvra dude");
  EXPECT_EQ(settings.unknowndir, "/unk");
  EXPECT_TRUE(settings.addpicturedesc);
  EXPECT_TRUE(settings.moveunknownfile);
  EXPECT_FALSE(settings.checkfile);
  EXPECT_FALSE(settings.addfaildesc);
  EXPECT_FALSE(settings.addcomment);
  // The path of the comment file is set even with addcomment=no; only the writing is left out.
  EXPECT_EQ(settings.commfile, b.path("tmp/comm-5"));
  EXPECT_FALSE(b.exists("tmp/comm-5"));
  EXPECT_EQ(username, "Vir Urere");
  EXPECT_TRUE(sinmode);

  load(configwith({{"predescstring=", "[pic] "}}));
  EXPECT_EQ(settings.predescstring, "[pic] ");
}

TEST_F(readcfg, comspec_dash_takes_the_environment_variable_in_any_case) {
  // Both usual spellings are removed so that only the mixed-case ComSpec can supply the value. The
  // environment is shared by the whole test process, so an earlier value is put back at the end,
  // under COMSPEC.
  std::string saved = platform::getenv_nocase("COMSPEC");
  unsetenv("COMSPEC");
  unsetenv("comspec");
  setenv("ComSpec", "/bin/dash", 1);
  load(configwith({{"comspec=", "-"}}));
  EXPECT_EQ(settings.comspec, "/bin/dash");
  unsetenv("ComSpec");
  load(configwith({{"comspec=", "-"}}));
  EXPECT_EQ(settings.comspec, "");
  load(configwith({{"comspec=", std::nullopt}}));
  EXPECT_EQ(settings.comspec, "");
  if (!saved.empty()) setenv("COMSPEC", saved.c_str(), 1);
}

TEST_F(readcfg, addcomment_writes_the_expanded_comment_file_with_a_final_empty_line) {
  // The date comes from runstate without leading zeros. %f vanishes within a line but stays where
  // it is the whole line. The section's own comment and empty line are left out, so the empty line
  // at the end of the file is the one the writer adds.
  load(configwith({{"addcomment=", "yes"}},
                  "[comment]\nUploaded by %u on %d\n; not a line\n\nFound: %z [%f]\n%f\n"));
  EXPECT_EQ(b.read("tmp/comm-5"), "Uploaded by Vir Urere on 1996/7/7\r\n"
                                  "Found: " + b.path("found") + " []\r\n"
                                  "%f\r\n"
                                  "\r\n");
  // An older file is replaced, not added to, and without a [comment] section the final empty line
  // is still written.
  b.write("tmp/comm-5", "old\r\n");
  load(configwith({{"addcomment=", "yes"}}));
  EXPECT_EQ(b.read("tmp/comm-5"), "\r\n");
}

TEST_F(readcfg, an_upload_name_with_a_directory_replaces_the_upload_directory) {
  std::string cwd = platform::current_dir();
  // The name is split at its last slash. A directory in it wins over the configured one, a
  // relative one is taken from the current directory, and /x.zip gives / and not an empty string.
  // s_updir stays as it was, so code that needs the place of the file must ask uploaddir.
  struct { std::string given, updir, name; } cases[] = {
      {"f.zip", b.path("up"), "f.zip"},
      {b.path("hold/Dir/F.ZIP"), b.path("hold/Dir"), "F.ZIP"},
      {"/x.zip", "/", "x.zip"},
      {"sub/x.zip", cwd + "/sub", "x.zip"},
      {"a\\b.zip", b.path("up"), "a\\b.zip"}, // a backslash is part of the name
      {"c:x.zip", b.path("up"), "c:x.zip"}, // a colon is part of a POSIX name
  };
  for (auto &c : cases) {
    load(testsupport::basic_config(), c.given);
    EXPECT_EQ(uploaddir(), c.updir) << c.given;
    EXPECT_EQ(runstate.user_file_name, c.name) << c.given;
    EXPECT_EQ(settings.s_updir, b.path("up")) << c.given; // as configured
  }
}

TEST_F(readcfg, buildcfg_mode_does_not_read_the_user_information) {
  std::remove(b.path("tmp/sin5").c_str());
  // load cannot be used here, because the traits have to be set after resetstate and before
  // newinit. With readssin off the missing tmp/sin5 is no error, and the dossleep of 20 shows that
  // the configuration itself was read.
  testsupport::resetstate();
  runstate.node = 5;
  runstate.traits.readssin = false;
  runstate.traits.makesworkdir = true;
  runstate.user_file_name = "-";
  runstate.sconf = b.config(testsupport::basic_config());
  newinit();
  readconfig();
  EXPECT_EQ(username, "");
  EXPECT_FALSE(sinmode);
  EXPECT_FALSE(b.exists("tmp/sin5"));
  EXPECT_EQ(settings.dossleep, 20);
}
