#include "base/runstate.h"
#include "config/settings.h"
#include "records/descfile.h"
#include "run/crash.h"
#include "support/inprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::crlf;

namespace {

struct desccase : testsupport::inprocess {
  std::string up(const std::string &name) const { return b.path("up/" + name); }
  std::string ion() const { return b.read("up/descript.ion"); }
  void setion(const std::string &content) const { b.write("up/descript.ion", content); }
};

TEST_F(desccase, getdesc_matches_names_without_regard_to_case) {
  setion(crlf({"foo.zipx Longer name", "FOO.ZIP Nice file", "foo.zip Second line"}));
  descrec d = getdesc(up("Foo.Zip"));
  EXPECT_EQ(d.name, "Foo.Zip");
  EXPECT_EQ(d.text, "Nice file");
  EXPECT_EQ(getdesc(up("foo.zi")).text, "");
  EXPECT_EQ(getdesc(up("FOO.ZIPX")).text, "Longer name");
}

TEST_F(desccase, getdesc_in_a_directory_without_descript_ion_leaves_an_empty_one) {
  b.mkdir("area");
  descrec d = getdesc(b.path("area/x.zip"));
  EXPECT_EQ(d.name, "x.zip");
  EXPECT_EQ(d.text, "");
  EXPECT_TRUE(b.exists("area/descript.ion"));
  EXPECT_EQ(b.read("area/descript.ion"), "");
}

TEST_F(desccase, getdesc_gives_the_owner_write_permission) {
  setion(crlf({"a.zip A"}));
  fs::permissions(up("descript.ion"), fs::perms::owner_read | fs::perms::group_read);
  getdesc(up("a.zip"));
  EXPECT_NE(fs::status(up("descript.ion")).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(desccase, lines_end_at_crlf_lone_cr_lone_lf_and_at_the_end_of_the_content) {
  struct row {
    std::string content, name, text;
  } rows[] = {
      {"a.zip A\nb.zip B\n", "b.zip", "B"},
      {"a.zip A\rb.zip B\r", "b.zip", "B"},
      {"a.zip A\r\nb.zip B", "b.zip", "B"},
      {"a.zip A\r\n\r\nb.zip B\r\n", "b.zip", "B"},
      {"a.zip A\r\nb.zip B\r\n\x1a" "c.zip C\r\n", "c.zip", ""},
      {"bare.zip\r\nbare.zip Later\r\n", "bare.zip", ""},
      {" a.zip Indented\r\na.zip Real\r\n", "a.zip", "Real"},
  };
  for (auto &r : rows) {
    setion(r.content);
    EXPECT_EQ(getdesc(up(r.name)).text, r.text) << r.content;
  }
}

TEST_F(desccase, a_text_longer_than_the_record_is_cut_when_read) {
  std::string text(900, 't');
  setion("a.zip " + text + "\r\n");
  EXPECT_EQ(getdesc(up("a.zip")).text, text.substr(0, desctextwidth));
}

TEST_F(desccase, appenddesc_replaces_the_line_of_the_name_and_adds_it_last) {
  setion(crlf({"a.zip A", "Foo.zip Old", "b.zip B"}));
  appenddesc(up("anything.arj"), {"foo.zip", "New"});
  EXPECT_EQ(ion(), crlf({"a.zip A", "b.zip B", "foo.zip New"}));
  // The name of the added line is written as the caller spells it.
  appenddesc(up("x"), {"C.ZIP", "Cee"});
  EXPECT_EQ(ion(), crlf({"a.zip A", "b.zip B", "foo.zip New", "C.ZIP Cee"}));
}

TEST_F(desccase, appenddesc_with_an_empty_text_only_removes_the_line) {
  setion(crlf({"a.zip A", "FOO.ZIP Old", "foo.zipx Other"}));
  appenddesc(up("foo.zip"), {"foo.zip", ""});
  EXPECT_EQ(ion(), crlf({"a.zip A", "foo.zipx Other"}));
}

TEST_F(desccase, a_rewrite_drops_empty_texts_and_lowers_old_names) {
  setion(crlf({"A.ZIP First", "empty.zip ", "B.Zip Second"}));
  appenddesc(up("c.zip"), {"c.zip", "Third"});
  EXPECT_EQ(ion(), crlf({"a.zip First", "b.zip Second", "c.zip Third"}));
}

// A line's name ends at its first blank: a name holding one is never
// written, so no other file gets its text and no rewrite repeats it.
TEST_F(desccase, a_name_with_a_blank_gets_no_line) {
  const std::string before = crlf({"a.zip A"});
  setion(before);
  for (int n = 0; n < 2; ++n) appenddesc(up("game one.zip"), {"game one.zip", "Cool game"});
  EXPECT_EQ(ion(), before);
  EXPECT_EQ(getdesc(up("game")).text, ""); // the file "game" is not described by it
  EXPECT_EQ(getdesc(up("game one.zip")).text, "");
}

TEST_F(desccase, appenddesc_creates_a_missing_descript_ion) {
  b.mkdir("area");
  appenddesc(b.path("area/x.zip"), {"x.zip", "Text"});
  EXPECT_EQ(b.read("area/descript.ion"), "x.zip Text\r\n");
}

TEST_F(desccase, a_rewrite_loses_no_line_it_does_not_replace) {
  std::string longname(300, 'n'), longtext(1000, 't');
  setion("Keep.zip Kept\n"             // LF only
         "lone.zip Lone CR\r"          // lone CR
         "\r\n"                        // empty line
         " continued text\r\n"         // starts with a blank
         "BARE.ZIP\r\n"                // no blank: a name without text
         "Other.Bare\r\n" +
         longname + " Text of an over-long name\r\n" +
         "long.zip " + longtext + "\r\n" +
         "gone.zip Old\r\n"
         "last.zip No line end"
         "\x1a" "after the end mark\r\n");
  appenddesc(up("gone.zip"), {"gone.zip", "New"});
  appenddesc(up("bare.zip"), {"bare.zip", "Now described"});
  EXPECT_EQ(ion(), "keep.zip Kept\r\n"
                   "lone.zip Lone CR\r\n"
                   "\r\n"
                   " continued text\r\n"
                   "Other.Bare\r\n" +
                       longname + " Text of an over-long name\r\n" +
                       "long.zip " + longtext + "\r\n" +
                       "last.zip No line end\r\n"
                       "gone.zip New\r\n"
                       "bare.zip Now described\r\n"
                       "\x1a" "after the end mark\r\n");
  EXPECT_EQ(getdesc(up("last.zip")).text, "No line end");
}

TEST_F(desccase, a_file_larger_than_the_buffer_is_read_and_rewritten_whole) {
  std::vector<std::string> lines;
  for (int i = 0; i < 12000; ++i) lines.push_back("file" + std::to_string(i) + ".zip Description number " + std::to_string(i));
  std::string content = crlf(lines);
  ASSERT_GT(content.size(), 256001u);
  setion(content + "tail.zip Beyond the buffer");

  testing::internal::CaptureStdout();
  descrec d = getdesc(up("TAIL.ZIP"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "WARNING! descript.ion file is larger than buffer.\n");
  EXPECT_EQ(d.text, "Beyond the buffer");

  testing::internal::CaptureStdout();
  appenddesc(up("new.zip"), {"new.zip", "Added"});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ion(), content + "tail.zip Beyond the buffer\r\nnew.zip Added\r\n");
}

TEST_F(desccase, descript_ion_is_replaced_by_renaming_a_complete_new_file) {
  std::string old = crlf({"a.zip A", "b.zip B"});
  setion(old);
  std::ifstream held(up("descript.ion"), std::ios::binary); // the old file, opened before
  appenddesc(up("c.zip"), {"c.zip", "C"});
  EXPECT_EQ(ion(), old + "c.zip C\r\n");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), old);
  EXPECT_FALSE(b.exists("up/#desc#"));
}

// A rewrite that would give the file back byte for byte is not made: the
// board's own description of a fresh upload, already last, costs no new
// file and no flush to the device. The rows guess both ways wrong about
// a change (which decides whether the new file is made before the turn).
TEST_F(desccase, a_rewrite_that_changes_nothing_leaves_the_file_as_it_is) {
  std::vector<std::string> many;
  for (int i = 0; i < 10000; ++i) many.push_back("f" + std::to_string(i) + ".zip Text " + std::to_string(i));
  const std::string big = crlf(many);
  struct row {
    std::string content;
    descrec rec;
    bool untouched;
  } rows[] = {
      {crlf({"a.zip A", "Foo.zip New"}), {"Foo.zip", "New"}, true},
      {"", {"x.zip", ""}, true},
      {crlf({"a.zip A"}) + "\x1a" "tail", {"x.zip", ""}, true},
      {crlf({"a.zip A", "foo.zip New"}), {"FOO.ZIP", "New"}, false}, // spelt as the caller spells it
      {crlf({"A.ZIP A", "foo.zip New"}), {"foo.zip", "New"}, false}, // old names in lower case
      {crlf({"foo.zip New", "a.zip A"}), {"foo.zip", "New"}, false}, // the line goes last
      {"a.zip A\nfoo.zip New\r\n", {"foo.zip", "New"}, false},     // CR LF everywhere
      {crlf({"a.zip A", "foo.zip New"}) + "more", {"foo.zip", "New"}, false},
      {crlf({"a.zip A", "foo.zip New"}), {"foo.zip", "Newer"}, false},
      {crlf({"a.zip A", "foo.zip New"}), {"foo.zip", "Ne"}, false},
      // Compared a block at a time: the same over several blocks, or a
      // difference past the first.
      {big + crlf({"foo.zip New"}), {"foo.zip", "New"}, true},
      {big + crlf({"Foo.zip New"}), {"foo.zip", "New"}, false},
  };
  for (auto &r : rows) {
    setion(r.content);
    struct stat st0 {}, st1 {};
    ::stat(up("descript.ion").c_str(), &st0);
    appenddesc(up("x"), r.rec);
    ::stat(up("descript.ion").c_str(), &st1);
    EXPECT_EQ(st1.st_ino == st0.st_ino, r.untouched) << r.content.substr(0, 40);
    descrec back = getdesc(up(r.rec.name));
    EXPECT_EQ(back.text, r.rec.text) << r.content.substr(0, 40);
    // The new file, made before the directory's turn or in it, is used or
    // gone.
    for (const std::string &name : b.tree("up")) EXPECT_NE(name[0], '.') << name << " " << r.content.substr(0, 40);
  }
  // The bytes that were the same are carried into the new file whole.
  setion(big + crlf({"Foo.zip New"}));
  appenddesc(up("x"), {"foo.zip", "New"});
  EXPECT_TRUE(ion() == big + crlf({"foo.zip New"}));
}

// The old file is read once, by the rewrite's reader: the comparison takes
// its blocks as they are read. A guess that the file stays as it is (it
// ends with the line) that proves wrong far into the file still carries
// the bytes that were the same whole; a line removed from the middle too.
TEST_F(desccase, a_difference_found_past_the_first_blocks_keeps_every_other_byte) {
  std::vector<std::string> head, tail;
  for (int i = 0; i < 6000; ++i) head.push_back("f" + std::to_string(i) + ".zip Text " + std::to_string(i));
  for (int i = 0; i < 6000; ++i) tail.push_back("g" + std::to_string(i) + ".zip Text " + std::to_string(i));
  const std::string a = crlf(head), z = crlf(tail);
  struct row {
    std::string content;
    descrec rec;
    std::string want, old;
  } rows[] = {
      {a + crlf({"MID.ZIP Mid"}) + z + crlf({"foo.zip New"}), {"foo.zip", "New"},
       a + crlf({"mid.zip Mid"}) + z + crlf({"foo.zip New"}), "New"},
      {a + crlf({"foo.zip Old"}) + z, {"foo.zip", ""}, a + z, "Old"},
      {a + crlf({"foo.zip Old"}) + z + crlf({"foo.zip New"}), {"foo.zip", "New"}, a + z + crlf({"foo.zip New"}), "Old"},
      {a + z, {"foo.zip", ""}, a + z, ""},
  };
  for (auto &r : rows) {
    setion(r.content);
    descrec old = appenddesc(up("x"), r.rec);
    EXPECT_EQ(old.text, r.old);
    EXPECT_TRUE(ion() == r.want) << r.rec.text << " " << r.old;
  }
}

// changedesc makes the new line of the old one in the same pass; what it
// gives back, and what a later getdesc gives, is what the file holds.
// getdesc answers again from what it found while the file stands as it
// was, and reads it again once another has replaced or written it.
TEST_F(desccase, changedesc_builds_the_line_from_the_old_one_and_getdesc_sees_every_change) {
  auto add = [](const descrec &d) { return descrec{d.name, d.text + " [seen]"}; };
  setion(crlf({"a.zip A", "foo.zip Caller's", "b.zip B"}));
  EXPECT_EQ(changedesc(up("FOO.ZIP"), add).text, "Caller's");
  EXPECT_EQ(ion(), crlf({"a.zip A", "b.zip B", "FOO.ZIP Caller's [seen]"})); // spelt as asked

  EXPECT_EQ(getdesc(up("foo.zip")).text, "Caller's [seen]");
  // The same once more: the line is last as it would be written.
  EXPECT_EQ(changedesc(up("FOO.ZIP"), [](const descrec &d) { return d; }).text, "Caller's [seen]");
  EXPECT_EQ(getdesc(up("foo.zip")).text, "Caller's [seen]");
  // Another run's rewrite (a new file renamed over it), then the board's
  // own append in place.
  b.write("up/other", crlf({"foo.zip Another's"}));
  fs::rename(b.path("up/other"), up("descript.ion"));
  EXPECT_EQ(getdesc(up("foo.zip")).text, "Another's");
  std::ofstream(up("descript.ion"), std::ios::binary | std::ios::app) << "bar.zip Bar\r\n";
  EXPECT_EQ(getdesc(up("bar.zip")).text, "Bar");
  {
    std::ofstream f(up("descript.ion"), std::ios::binary | std::ios::trunc);
    f << "foo.zip Replaced\r\n";
  }
  EXPECT_EQ(getdesc(up("foo.zip")).text, "Replaced");
}

TEST_F(desccase, a_failed_write_of_the_new_content_keeps_the_old_file) {
  std::string old = crlf({"a.zip " + std::string(700, 'a'), "b.zip " + std::string(700, 'b')});
  setion(old);
  crashoutput([&] {
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = 1000;
    setrlimit(RLIMIT_FSIZE, &lim);
    appenddesc(up("c.zip"), {"c.zip", "C"});
  });
  EXPECT_EQ(ion(), old);
}

TEST_F(desccase, the_reader_gives_each_line_as_a_record) {
  setion("A.ZIP First\r\n\r\nbare\nb.zip " + std::string(800, 'x') + "\r\n" + std::string(300, 'n') + " Long name");
  descreader r(up("descript.ion"));
  std::vector<descrec> got;
  while (r.next()) got.push_back(r.record());
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].name, "a.zip");
  EXPECT_EQ(got[0].text, "First");
  EXPECT_EQ(got[1].name, "");
  EXPECT_EQ(got[2].name, "bare");
  EXPECT_EQ(got[2].text, "");
  EXPECT_EQ(got[3].text.size(), desctextwidth);
  EXPECT_EQ(got[4].name, "");
  EXPECT_FALSE(r.next());
}

// The file is read a block at a time: a line end, a line or the end mark
// that falls on a block's edge reads as anywhere else, and a rewrite keeps
// every byte of what it does not replace.
TEST_F(desccase, lines_across_the_reading_blocks_read_and_rewrite_whole) {
  const size_t block = 256 * 1024;
  for (size_t cr : {block - 2, block - 1, block, block + 1}) {
    std::string first = "p.zip " + std::string(cr - 6, 'p') + "\r\n";
    std::string longline = "long.zip " + std::string(3 * block, 'l') + "\r\n";
    std::string kept = first + "a.zip A\r\n" + longline + "b.zip B\r\n";
    for (std::string tail : {std::string(), std::string("\x1a") + "after\r\n"}) {
      setion(kept + tail);
      EXPECT_EQ(getdesc(up("A.ZIP")).text, "A") << cr;
      EXPECT_EQ(getdesc(up("b.zip")).text, "B") << cr;
      EXPECT_EQ(getdesc(up("long.zip")).text, std::string(desctextwidth, 'l')) << cr;
      size_t lines = 0;
      for (descreader r(up("descript.ion")); r.next();) ++lines;
      EXPECT_EQ(lines, 4u) << cr;
      appenddesc(up("c.zip"), {"c.zip", "C"});
      EXPECT_TRUE(ion() == kept + "c.zip C\r\n" + tail) << cr;
    }
  }
  // The end mark as the first byte of a block.
  std::string upto = "p.zip " + std::string(block - 8, 'p') + "\r\n";
  ASSERT_EQ(upto.size(), block);
  setion(upto + "\x1a" "x.zip Hidden\r\n");
  EXPECT_EQ(getdesc(up("x.zip")).text, "");
  appenddesc(up("c.zip"), {"c.zip", "C"});
  EXPECT_TRUE(ion() == upto + "c.zip C\r\n\x1a" "x.zip Hidden\r\n");
}

// Lines a rewrite leaves as they stand are carried straight from the
// reading block, run by run: wherever a block's edge falls (in a kept
// line, between its CR and LF, in the line that changes), the new file
// holds every other byte as it was, and a rewrite that comes out the same
// leaves the file alone.
TEST_F(desccase, kept_lines_around_a_block_edge_come_out_whole) {
  const size_t block = 256 * 1024;
  const std::string kept = "a.zip A\r\n\r\n  continued\r\nbare\r\nBARE2\r\n";
  struct row {
    const char *what;
    std::string after; // what follows the filler and kept lines
    descrec rec;
    std::string want;  // what follows them in the new file
    bool untouched;
  } rows[] = {
      {"the line already last", "foo.zip New\r\n", {"foo.zip", "New"}, "foo.zip New\r\n", true},
      {"the line removed", "foo.zip Old\r\n", {"foo.zip", ""}, "", false},
      {"the name in another case", "FOO.ZIP Old\r\n", {"foo.zip", "New"}, "foo.zip New\r\n", false},
      {"an old name in capitals", "Cap.zip C\r\nfoo.zip New\r\n", {"foo.zip", "New"},
       "cap.zip C\r\nfoo.zip New\r\n", false},
      {"no final line end", "z.zip Z", {"foo.zip", "New"}, "z.zip Z\r\nfoo.zip New\r\n", false},
      {"an end mark", "foo.zip New\r\n\x1a" "after", {"foo.zip", "New"}, "foo.zip New\r\n\x1a" "after", true},
      {"a lone LF", "l.zip L\nfoo.zip New\r\n", {"foo.zip", "New"}, "l.zip L\r\nfoo.zip New\r\n", false},
      // Guessed to stay (no line end at the end): a lone CR as a block's
      // last byte is the first difference, seen only with the next block.
      {"a lone CR", "l.zip L\rm.zip M\r\nn.zip N", {"foo.zip", ""}, "l.zip L\r\nm.zip M\r\nn.zip N\r\n", false},
  };
  // The block's edge anywhere from just before the kept lines to the end.
  for (const row &r : rows)
    for (size_t d = 0; d <= kept.size() + r.after.size() + 3; ++d) {
      std::string head = "p.zip " + std::string(block + 3 - d - 8, 'p') + "\r\n" + kept;
      setion(head + r.after);
      struct stat st0 {}, st1 {};
      ::stat(up("descript.ion").c_str(), &st0);
      appenddesc(up("x"), r.rec);
      ::stat(up("descript.ion").c_str(), &st1);
      EXPECT_TRUE(ion() == head + r.want) << r.what << " " << d;
      EXPECT_EQ(st1.st_ino == st0.st_ino, r.untouched) << r.what << " " << d;
      EXPECT_EQ(getdesc(up("foo.zip")).text, r.rec.text) << r.what << " " << d;
    }
}

// A change worked out ahead, outside the directory's turn, comes out as
// changedesc's would, whatever happened to the file meanwhile: as it
// stood, replaced by another run's rewrite, appended to in place by the
// board, or gone.
TEST_F(desccase, a_change_worked_out_ahead_keeps_what_others_did_meanwhile) {
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back("f" + std::to_string(i) + ".zip Text " + std::to_string(i));
  const std::string big = crlf(many);
  auto gone = [](const descrec &d) { return descrec{d.name, {}}; };
  auto seen = [](const descrec &d) { return descrec{d.name, d.text + " [seen]"}; };
  struct row {
    const char *what;
    std::string content;
    std::function<descrec(const descrec &)> change;
    std::function<void(desccase &)> meanwhile;
    std::string want, old;
  } rows[] = {
      {"nothing", big + crlf({"foo.zip Mine"}), gone, [](desccase &) {}, big, "Mine"},
      {"a line added", crlf({"foo.zip Mine", "a.zip A"}), seen, [](desccase &) {},
       crlf({"a.zip A", "foo.zip Mine [seen]"}), "Mine"},
      {"another run's rewrite", big + crlf({"foo.zip Mine"}), gone,
       [](desccase &c) { appenddesc(c.up("new.zip"), {"new.zip", "New"}); }, big + crlf({"new.zip New"}), "Mine"},
      {"the board's append", big + crlf({"foo.zip Mine"}), gone,
       [](desccase &c) { std::ofstream(c.up("descript.ion"), std::ios::binary | std::ios::app) << "b.zip B\r\n"; },
       big + crlf({"b.zip B"}), "Mine"},
      {"a new line of the name", big, seen,
       [](desccase &c) { std::ofstream(c.up("descript.ion"), std::ios::binary | std::ios::app) << "FOO.ZIP Late\r\n"; },
       big + crlf({"foo.zip Late [seen]"}), "Late"},
      {"the file removed", big + crlf({"foo.zip Mine"}), seen,
       [](desccase &c) { fs::remove(c.up("descript.ion")); }, "foo.zip  [seen]\r\n", ""},
  };
  for (const row &r : rows) {
    setion(r.content);
    descrec old;
    {
      descahead ahead(up("foo.zip"), r.change);
      ahead.wait(); // what happens meanwhile comes after the pass
      r.meanwhile(*this);
      old = ahead.finish();
    }
    EXPECT_EQ(old.text, r.old) << r.what;
    EXPECT_TRUE(ion() == r.want) << r.what;
    EXPECT_EQ(getdesc(up("foo.zip")).text, r.change(old).text) << r.what;
    for (const std::string &name : b.tree("up")) EXPECT_NE(name[0], '.') << name << " " << r.what;
  }
  // Nothing to change: the file is left as it is.
  setion(big);
  struct stat st0 {}, st1 {};
  ::stat(up("descript.ion").c_str(), &st0);
  descahead(up("foo.zip"), gone).finish();
  ::stat(up("descript.ion").c_str(), &st1);
  EXPECT_EQ(st0.st_ino, st1.st_ino);
  EXPECT_TRUE(ion() == big);
  // A name with a blank gets no line, as from changedesc.
  descahead(up("a b.zip"), seen).finish();
  EXPECT_TRUE(ion() == big);
}

TEST_F(desccase, verbose2_shows_the_files_looked_into) {
  runstate.verbose2 = true;
  setion("");
  testing::internal::CaptureStdout();
  getdesc(up("x.zip"));
  appenddesc(up("y.zip"), {"y.zip", "Y"});
  std::string out = testing::internal::GetCapturedStdout();
  std::string ionpath = up("descript.ion");
  EXPECT_EQ(out, "** dbg: getdesc: " + ionpath + " [" + up("x.zip") + "]\n"
                 "** dbg: getdesc: file not found in descript.ion\n"
                 "** dbg: appenddesc: " + ionpath + " [" + up("y.zip") + "]\n");
}

TEST(desclink, takes_the_word_after_the_link_mark) {
  struct row {
    std::string text, target;
  } rows[] = {
      {"A plain description", ""},
      {"see @ld:\\x.zip now", "d:/x.zip"},
      {"Linked @l/files/real.zip", "/files/real.zip"},
      {"mail@lists and @l/second", "ists"},
      {"upper @L/x.zip", ""},
      {"ends in @l", ""},
  };
  for (auto &r : rows) EXPECT_EQ(desclink({"x.zip", r.text}), r.target) << r.text;
}

} // namespace
