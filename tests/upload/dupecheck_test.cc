// Duplicate uploads end to end: the real kelvra, archivers and clamscan on
// a board with two areas in filedirg.000, the index in bbsdir.
#include "support/board.h"
#include "support/pipelineboard.h"
#include "support/unwritable.h"
#include "support/smallfs.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <utility>
#include <vector>

using testsupport::pipelineboard;

namespace {
// Runs uploads against boards that already hold the same file by content or by name, and checks
// the verdict, the letters, the descriptions and where the file ends up. The helpers build the
// result lines to expect, set up two areas and start the index walk. Two paths feed the index, the
// walk and the uploads themselves, and several tests run both in turn to see that they agree. The
// counts of files and hashes the walk prints show whether an entry was reused or read again, so
// the order of walks and uploads matters in those tests.
std::vector<std::string> sout(const std::string &result, const std::string &detail) {
  return {"ok", result, detail, ""};
}
std::vector<std::string> passed_as(const std::string &name) { return sout("Foo Bar", name); }

// Areas GAMES (files/games) and TEXT (files/text, where .txt uploads go).
void areas(pipelineboard &p, const std::string &mode) {
  p.b.mkdir("files/games");
  p.b.write("bbs/filedirg.000", "GAMES " + p.b.path("files/games") + " @rw\r\nTEXT " + p.b.path("files/text") +
                                    " @r-\r\n");
  p.set("dupecheck", mode);
}

testsupport::runresult dupeindex(pipelineboard &p) { return p.kelvra({"0", "-", "dupeindex"}); }

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

void settime(const pipelineboard &p, const std::string &rel, time_t t) {
  // utimensat takes the access time first and the modification time second; both get the same
  // whole second.
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, p.b.path(rel).c_str(), ts, 0);
}
} // namespace

TEST(dupecheck, the_same_bytes_under_another_name_are_a_duplicate_in_an_area_and_in_the_upload_directory) {
  // A file in an area is reported under the area's name, one in the upload directory as upload/
  // and its name.
  struct {
    const char *original, *where;
  } cases[] = {{"files/games/ORIG.ZIP", "GAMES/ORIG.ZIP"}, {"upload/other.zip", "upload/other.zip"}};
  for (auto &c : cases) {
    pipelineboard p;
    areas(p, "content");
    p.set("verdictlog", p.b.path("verdicts.log"));
    p.make_zip(c.original, {{"game.exe", "the game"}});
    // The bytes are copied instead of packing the same content again, since a ZIP also stores file
    // times and a second pack could differ.
    std::string bytes = p.b.read(c.original);
    p.b.write("upload/NEW.ZIP", bytes);
    auto r = p.upload("NEW.ZIP");
    std::string where = c.where;
    EXPECT_EQ(p.sout(), sout("dupe", where)) << r.out;
    EXPECT_TRUE(has(r.out, "Duplicate of " + where + ".")) << r.out;
    EXPECT_EQ(p.messages().back(), "Already on this board: " + where);
    // Without dupedir it stays where it is; the original is untouched.
    EXPECT_TRUE(p.b.exists("upload/NEW.ZIP"));
    EXPECT_EQ(p.b.read(c.original), bytes);
    // Exactly one letter is posted, the one to the uploader; an extra one to the SysOp would fail
    // here.
    EXPECT_EQ(p.posted(), std::vector<std::string>{"1|Foo Bar|" + p.b.path("work/udupe-5")});
    std::string letter = p.b.read("work/udupe-5");
    EXPECT_TRUE(has(letter, "Dear Foo Bar,\r\n")) << letter;
    EXPECT_TRUE(has(letter, "the file \"NEW.ZIP\" you uploaded is on this board already,\r\n    as \"" + where +
                                "\".")) << letter;
    EXPECT_TRUE(has(p.b.read("upload/descript.ion"),
                    "NEW.ZIP @n----------------------------@nKelvra: duplicate of " + where + "\r\n"));
    std::string log = p.b.read("verdicts.log");
    EXPECT_TRUE(has(log, "\tdupe\t" + p.b.path("upload/NEW.ZIP") + "\t\n")) << log;
    EXPECT_EQ(p.srun(), "-");
  }
}

TEST(dupecheck, a_name_in_any_case_is_a_duplicate_with_name_and_both_only) {
  // The re-scan keeps the index also with dupecheck=no, and judges nothing
  // a duplicate.
  struct {
    const char *mode, *rescandays;
    bool dupe, indexed;
  } cases[] = {{"content", "0", false, true}, {"name", "0", true, true}, {"both", "0", true, true},
               {"no", "0", false, false},     {"no", "30", false, true}};
  for (auto &c : cases) {
    pipelineboard p;
    areas(p, c.mode);
    p.set("rescandays", c.rescandays);
    p.make_zip("files/games/game.zip", {{"old.txt", "version one"}});
    p.make_zip("upload/GAME.ZIP", {{"new.txt", "version two"}});
    auto r = p.upload("GAME.ZIP");
    EXPECT_EQ(p.sout(), c.dupe ? sout("dupe", "GAMES/game.zip") : passed_as("GAME.ZIP")) << c.mode << r.out;
    EXPECT_EQ(p.b.exists("bbs/kelvra-dupes.db"), c.indexed) << c.mode << c.rescandays;
  }
}

TEST(dupecheck, a_file_changed_in_place_counts_as_it_is_now_and_only_it_is_hashed_again) {
  pipelineboard p;
  areas(p, "content");
  p.b.write("files/games/notes.txt", "old text\r\n");
  // Five files that never change make the later count of 1 hashed meaningful: a walk that read
  // everything again would show more.
  for (int i = 0; i < 5; ++i) p.b.write("files/games/other" + std::to_string(i) + ".txt", std::to_string(i));
  auto first = dupeindex(p);
  EXPECT_TRUE(has(first.out, "dupeindex: 6 files, 6 hashed")) << first.out;
  auto again = dupeindex(p);
  EXPECT_TRUE(has(again.out, "dupeindex: 6 files, 0 hashed")) << again.out;
  // Both texts are 10 bytes long, so the size cannot give the change away.
  p.b.write("files/games/notes.txt", "new text\r\n"); // the same size
  // A rewrite right after the first could carry nearly the same time as the one indexed. A fixed
  // time in the past makes the difference certain.
  settime(p, "files/games/notes.txt", 1000000000);
  // Before any walk: the old bytes are no longer on the board.
  p.b.write("upload/old.txt", "old text\r\n");
  // The index still holds the hash of the old text for notes.txt. The upload passes only if that
  // entry is checked against the file on disk before it counts.
  auto r = p.upload("old.txt");
  EXPECT_EQ(p.sout(), passed_as("old.txt")) << r.out;
  auto walk = dupeindex(p);
  // Seven files are the six from before and old.txt. The one hash is for notes.txt; old.txt needs
  // none because its upload already filed it.
  EXPECT_TRUE(has(walk.out, "dupeindex: 7 files, 1 hashed")) << walk.out; // old.txt came in through the upload
  p.b.write("upload/new.txt", "new text\r\n");
  r = p.upload("new.txt");
  EXPECT_EQ(p.sout(), sout("dupe", "GAMES/notes.txt")) << r.out;
}

TEST(dupecheck, a_file_that_went_duplicates_nothing_with_or_without_a_walk) {
  // Without the walk the entry for gone.txt is still in the index, and the upload has to notice by
  // itself that the file is no longer there.
  for (bool walk : {false, true}) {
    pipelineboard p;
    areas(p, "both");
    p.b.write("files/games/gone.txt", "was here\r\n");
    dupeindex(p);
    std::remove(p.b.path("files/games/gone.txt").c_str());
    if (walk) {
      EXPECT_TRUE(has(dupeindex(p).out, "0 hashed (0 MiB), 1 gone"));
    }
    // Name and bytes both match the removed file, so in mode "both" either one would be enough for
    // a false duplicate.
    p.b.write("upload/gone.txt", "was here\r\n");
    auto r = p.upload("gone.txt");
    EXPECT_EQ(p.sout(), passed_as("gone.txt")) << walk << r.out;
    EXPECT_TRUE(p.b.exists("files/text/gone.txt"));
  }
}

TEST(dupecheck, a_passed_upload_sent_again_is_a_duplicate_though_the_add_step_changed_it) {
  pipelineboard p;
  areas(p, "content");
  p.make_zip("upload/FIRST.ZIP", {{"readme.txt", "hello"}});
  // Kept before the run, because a passed upload is changed on disk and its original bytes could
  // not be read back afterwards.
  std::string received = p.b.read("upload/FIRST.ZIP");
  auto r = p.upload("FIRST.ZIP");
  ASSERT_EQ(p.sout(), passed_as("FIRST.ZIP")) << r.out;
  // If nothing had been added, the received and the stored form would be the same file and the two
  // checks below would test one thing twice.
  ASSERT_NE(p.b.read("upload/FIRST.ZIP"), received); // file and comment added
  // The daily walk keeps what the upload filed.
  EXPECT_TRUE(has(dupeindex(p).out, "dupeindex: 1 files, 0 hashed"));
  p.b.write("upload/AGAIN.ZIP", received);
  r = p.upload("AGAIN.ZIP");
  EXPECT_EQ(p.sout(), sout("dupe", "upload/FIRST.ZIP")) << r.out;
  // And the file as the board keeps it is one too.
  p.b.write("upload/STORED.ZIP", p.b.read("upload/FIRST.ZIP"));
  // One board file thus answers to two contents: as it was sent and as it is stored.
  r = p.upload("STORED.ZIP");
  EXPECT_EQ(p.sout(), sout("dupe", "upload/FIRST.ZIP")) << r.out;
}

// There is no index yet: one run builds it while the others wait.
TEST(dupecheck, fifty_distinct_uploads_at_once_all_pass_and_then_each_is_a_duplicate) {
  pipelineboard p;
  areas(p, "content");
  const int n = 50;
  std::vector<std::pair<int, std::string>> first, again;
  std::vector<std::string> received;
  for (int node = 1; node <= n; ++node) {
    // A number in the packed text makes the archives differ, so none may be taken for a duplicate
    // of another.
    std::string name = "UP" + std::to_string(node) + ".ZIP";
    p.make_zip("upload/" + name, {{"file.txt", "upload of node " + std::to_string(node)}});
    received.push_back(p.b.read("upload/" + name));
    first.push_back({node, name});
    again.push_back({node, "RE" + std::to_string(node) + ".ZIP"});
  }
  auto results = p.uploads_at_once(first);
  // Stops at the first failure: the second round is meaningful only when the first files were
  // taken in.
  for (int node = 1; node <= n; ++node)
    ASSERT_EQ(p.sout(node), passed_as(first[node - 1].second)) << results[node - 1].out;
  // The copies are written only now. Lying in the upload directory during the first round, they
  // could be found there as duplicates of the uploads under test.
  for (int node = 1; node <= n; ++node) p.b.write("upload/" + again[node - 1].second, received[node - 1]);
  results = p.uploads_at_once(again);
  for (int node = 1; node <= n; ++node)
    EXPECT_EQ(p.sout(node), sout("dupe", "upload/" + first[node - 1].second)) << results[node - 1].out;
  // Every entry the runs wrote is whole and right: the walk's deep look
  // finds nothing damaged, and hashes only the duplicates that stayed.
  auto walk = dupeindex(p);
  // The 100 files are the 50 originals and their 50 copies, which stay in place because no dupedir
  // is set. The originals were filed by their own runs, so 50 hashes remain.
  EXPECT_TRUE(has(walk.out, "dupeindex: 100 files, 50 hashed")) << walk.out;
  EXPECT_FALSE(has(walk.out, "damaged")) << walk.out;
}

TEST(dupecheck, a_damaged_index_is_moved_aside_with_a_line_and_built_anew) {
  struct {
    const char *what;
    size_t offset; // where 4096 bytes of garbage go
    bool byupload; // noticed by an upload's lookup, else by the walk's deep look
  } cases[] = {{"header", 0, true}, {"a page inside", 3 * 4096, false}};
  // Garbage over the first bytes breaks the file for whoever opens it. Garbage from byte 12288 on
  // may lie in a page that a single lookup never reads, so there the walk has to find it.
  for (auto &c : cases) {
    pipelineboard p;
    areas(p, "content");
    // 300 entries make the index large enough for the second case, which needs more than 16384
    // bytes.
    for (int i = 0; i < 300; ++i)
      p.b.write("files/games/f" + std::to_string(i) + ".txt", "file number " + std::to_string(i));
    dupeindex(p);
    std::string db = p.b.read("bbs/kelvra-dupes.db");
    ASSERT_GT(db.size(), c.offset + 4096) << c.what;
    db.replace(c.offset, 4096, std::string(4096, '\x55'));
    p.b.write("bbs/kelvra-dupes.db", db);
    std::string out;
    // For the inner page the walk runs before the upload, so the repair is already done when the
    // copy is looked up. In the header case the upload alone has to notice the damage and rebuild.
    if (!c.byupload) out = dupeindex(p).out;
    p.b.write("upload/copy.txt", "file number 7");
    auto r = p.upload("copy.txt");
    out += r.out;
    std::string path = p.b.path("bbs/kelvra-dupes.db");
    EXPECT_TRUE(has(out, "dupedb: " + path + ": damaged (")) << c.what << out;
    EXPECT_TRUE(has(out, "moved aside to " + path + ".damaged, the index is built anew.")) << c.what << out;
    // The file put aside holds the garbage as it was written, so nothing is lost to someone who
    // wants to examine it.
    EXPECT_EQ(p.b.read("bbs/kelvra-dupes.db.damaged"), db) << c.what;
    // The original is found again, which shows that the new index was filled from the areas and
    // not merely started empty.
    EXPECT_EQ(p.sout(), sout("dupe", "GAMES/f7.txt")) << c.what << r.out;
  }
}

// Both verdicts would fit this upload. The virus wins: the file goes to the virus directory and no
// duplicate letter is written.
TEST(dupecheck, an_infected_duplicate_goes_to_found_dir) {
  pipelineboard p;
  areas(p, "both");
  p.make_zip("files/games/BAD.ZIP", {{"eicar.com", testsupport::eicar}});
  dupeindex(p);
  p.b.write("upload/BAD.ZIP", p.b.read("files/games/BAD.ZIP"));
  auto r = p.upload("BAD.ZIP");
  EXPECT_EQ(p.sout(), sout("virus", "SysOp")) << r.out;
  EXPECT_TRUE(p.b.exists("virus/BAD.ZIP"));
  EXPECT_FALSE(p.b.exists("upload/BAD.ZIP"));
  EXPECT_FALSE(p.b.exists("work/udupe-5"));
}

TEST(dupecheck, a_duplicate_goes_to_dupedir_or_stays_where_dupedir_cannot_take_it) {
  // The second directory exists but is made unwritable, the third is never created; in both cases
  // the upload has to stay where it is.
  struct {
    const char *dupedir;
    bool writable;
    const char *lands;
  } cases[] = {{"dupes", true, "dupes/copy.txt"}, {"dupes", false, "upload/copy.txt"},
               {"missing", true, "upload/copy.txt"}};
  for (auto &c : cases) {
    pipelineboard p;
    areas(p, "content");
    p.b.write("files/text/orig.txt", "same words\r\n");
    p.b.mkdir("dupes");
    p.set("dupedir", p.b.path(c.dupedir));
    p.b.write("upload/copy.txt", "same words\r\n");
    p.b.write("upload/descript.ion", "copy.txt My notes\r\n");
    testsupport::runresult r;
    {
      // Lives only to the end of this block, so the directory is locked during the upload and
      // released before the checks below.
      std::unique_ptr<testsupport::unwritabledir> locked;
      if (!c.writable) {
        locked = std::make_unique<testsupport::unwritabledir>(p.b.path("dupes"));
        // Skips the case where the lock did not take hold, since the duplicate would then move to
        // dupes and the expected place would be wrong.
        if (!locked->locked()) continue;
      }
      r = p.upload("copy.txt");
    }
    // The part before the slash is the directory whose descript.ion is read: "dupes/copy.txt"
    // gives "dupes".
    std::string lands = c.lands, dir = lands.substr(0, lands.find('/'));
    EXPECT_EQ(p.sout(), sout("dupe", "TEXT/orig.txt")) << lands << r.out;
    EXPECT_TRUE(p.b.exists(lands)) << lands << r.out;
    EXPECT_FALSE(p.b.exists("files/text/copy.txt")) << "moved by its extension into the area";
    // The caller's own text is kept and the note is added behind it, in whichever directory the
    // file ended up.
    EXPECT_EQ(p.b.read(dir + "/descript.ion"),
              "copy.txt My notes@n----------------------------@nKelvra: duplicate of TEXT/orig.txt\r\n");
    // The line must appear when the file stayed in upload and must not appear when the move
    // worked.
    EXPECT_EQ(has(r.out, "dupedir: " + p.b.path(c.dupedir) + ": cannot be written; the duplicate stays at "),
              dir == "upload") << r.out;
  }
}

// dupedir on a disk without room for the duplicate: tested before the
// move as every move is, so the file stays and the verdict stands.
TEST(dupecheck, a_duplicate_stays_where_dupedir_has_no_room) {
  pipelineboard p;
  areas(p, "content");
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "word " + std::to_string(i) + "\r\n";
  p.b.write("files/text/orig.txt", words);
  p.b.mkdir("dupes");
  std::string dupes = p.b.path("dupes");
  testsupport::smallfs small(dupes, "64k");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  p.set("dupedir", dupes);
  p.b.write("upload/copy.txt", words);
  auto r = p.upload("copy.txt");
  EXPECT_EQ(p.sout(), sout("dupe", "TEXT/orig.txt")) << r.out;
  EXPECT_TRUE(has(r.out, "dupedir: " + dupes + ": cannot be written; the duplicate stays at " +
                             p.b.path("upload/copy.txt") + ".")) << r.out;
  EXPECT_EQ(p.b.read("upload/copy.txt"), words);
  EXPECT_TRUE(p.b.tree("dupes").empty());
  EXPECT_EQ(p.srun(), "-");
}

TEST(dupecheck, a_bad_dupecheck_value_is_a_configuration_error) {
  pipelineboard p;
  // A plausible value that is not one of the four words. It must stop the run instead of counting
  // as "no", and the upload must stay in place.
  p.set("dupecheck", "yes");
  p.b.write("upload/a.txt", "a");
  auto r = p.upload("a.txt");
  EXPECT_TRUE(has(r.out, "dupecheck: no, content, name or both expected. quitting.\n")) << r.out;
  EXPECT_TRUE(p.b.exists("upload/a.txt"));
}

TEST(dupecheck, an_index_that_cannot_be_made_costs_a_line_and_never_the_verdict) {
  pipelineboard p;
  areas(p, "both");
  // The directory nodir is never made, so the index file cannot be created in it.
  p.set("dupedb", p.b.path("nodir/dupes.db"));
  p.b.write("files/games/a.txt", "same");
  p.b.write("upload/a.txt", "same");
  auto r = p.upload("a.txt");
  // By name and by content this is a duplicate, yet it passes: trouble with the index never holds
  // an upload back.
  EXPECT_EQ(p.sout(), passed_as("a.txt")) << r.out;
  EXPECT_TRUE(has(r.out, "dupedb: " + p.b.path("nodir/dupes.db") + ": unable to open database file; the upload is "
                         "judged without the duplicate check.\n")) << r.out;
}

// Copies of one upload waiting in the upload directory when the index is
// walked (or first built) are all there to be found: each must not be
// the other's duplicate, or the board keeps none of them. Checked in
// turn, the first to arrive passes; checked at once, one passes.
TEST(dupecheck, of_copies_waiting_together_the_first_to_arrive_passes_and_the_rest_are_its_duplicates) {
  pipelineboard p;
  areas(p, "both");
  p.make_zip("upload/SRC.ZIP", {{"file.txt", "the same upload"}});
  std::string bytes = p.b.read("upload/SRC.ZIP");
  p.sh("rm upload/SRC.ZIP");
  // One after the other: the first one checked first.
  p.b.write("upload/FIRST.ZIP", bytes);
  p.b.write("upload/SECOND.ZIP", bytes);
  dupeindex(p);
  auto r = p.upload("FIRST.ZIP");
  EXPECT_EQ(p.sout(), passed_as("FIRST.ZIP")) << r.out;
  r = p.upload("SECOND.ZIP");
  EXPECT_EQ(p.sout(), sout("dupe", "upload/FIRST.ZIP")) << r.out;
  p.sh("rm -f upload/*.ZIP " + testsupport::sq(p.b.path("bbs")) + "/kelvra-dupes.db*");

  // Fifty at once, with an index walked while they wait and with none.
  for (bool walked : {true, false}) {
    const int n = 50;
    std::vector<std::pair<int, std::string>> ups;
    for (int node = 1; node <= n; ++node) {
      ups.push_back({node, "S" + std::to_string(node) + ".ZIP"});
      p.b.write("upload/" + ups.back().second, bytes);
    }
    if (walked) dupeindex(p);
    auto results = p.uploads_at_once(ups);
    // A later copy may name an earlier one that waits there too.
    int passed = 0, dupes = 0;
    for (int node = 1; node <= n; ++node) {
      std::vector<std::string> s = p.sout(node);
      passed += s[1] == "Foo Bar";
      dupes += s[1] == "dupe" && s[2].starts_with("upload/S");
    }
    EXPECT_EQ(passed, 1) << walked << results[0].out;
    EXPECT_EQ(dupes, n - 1) << walked << results[0].out;
    p.sh("rm -f upload/*.ZIP " + testsupport::sq(p.b.path("bbs")) + "/kelvra-dupes.db*");
  }
}

// The inode an upload was received as is free once the add step put a
// new file in its place, and the next file made may get its number (on
// ext4 at once): another node's changed copy of the same upload, filed as
// passed, then looked like this upload, and both passed. A second name of
// that inode, kept alive here, stands for such a file: it is not the
// upload, and the board has the bytes the upload was received as.
TEST(dupecheck, a_file_with_the_inode_the_upload_was_received_as_is_another_file_once_the_add_step_replaced_it) {
  pipelineboard p;
  areas(p, "content");
  p.make_zip("upload/NEW.ZIP", {{"file.txt", "received once"}});
  std::string bytes = p.b.read("upload/NEW.ZIP");
  ASSERT_EQ(::link(p.b.path("upload/NEW.ZIP").c_str(), p.b.path("files/games/SAME.ZIP").c_str()), 0);
  dupeindex(p);
  auto r = p.upload("NEW.ZIP");
  EXPECT_NE(p.b.read("upload/NEW.ZIP"), bytes) << "the add step gave it a file of its own";
  EXPECT_EQ(p.sout(), sout("dupe", "GAMES/SAME.ZIP")) << r.out;
  EXPECT_EQ(p.b.read("files/games/SAME.ZIP"), bytes);
}

// Walks of the index run while many uploads are checked and filed: a walk
// that hashed an upload before its add step changed it must not write that
// old state over the entry the check filed, or the bytes it was received
// as are forgotten and the same upload sent again passes.
TEST(dupecheck, walks_while_uploads_are_filed_keep_every_entry_the_checks_filed) {
  pipelineboard p;
  areas(p, "content");
  for (int i = 0; i < 3000; ++i) p.b.write("files/games/f" + std::to_string(i) + ".txt", "file number " + std::to_string(i));
  std::string cfg = p.writeconfig();
  auto walk = [&] { p.sh("touch files/games/*; " + std::string(KELVRA_BIN) + " 0 - dupeindex sconf=" + cfg + " > /dev/null 2>&1"); };
  walk();
  const int n = 40;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::pair<int, std::string>> first, again;
    std::vector<std::string> received;
    for (int node = 1; node <= n; ++node) {
      std::string tag = std::to_string(round) + "N" + std::to_string(node);
      p.make_zip("upload/UP" + tag + ".ZIP", {{"file.txt", "upload " + tag}});
      received.push_back(p.b.read("upload/UP" + tag + ".ZIP"));
      first.push_back({node, "UP" + tag + ".ZIP"});
      again.push_back({node, "RE" + tag + ".ZIP"});
    }
    std::thread walker([&] {
      for (int k = 0; k < 6; ++k) walk();
    });
    auto results = p.uploads_at_once(first);
    walker.join();
    for (int node = 1; node <= n; ++node)
      ASSERT_EQ(p.sout(node), passed_as(first[node - 1].second)) << round << results[node - 1].out;
    for (int node = 1; node <= n; ++node) p.b.write("upload/" + again[node - 1].second, received[node - 1]);
    results = p.uploads_at_once(again);
    for (int node = 1; node <= n; ++node)
      EXPECT_EQ(p.sout(node), sout("dupe", "upload/" + first[node - 1].second)) << round << results[node - 1].out;
  }
}

// A file is never its own duplicate: not when a walk filed the waiting
// upload, nor when the upload built the index, nor when it is checked a
// second time (its accepted archive replaced it under a new inode), nor
// when the SysOp removed a passed file and the same bytes come again.
TEST(dupecheck, an_upload_is_never_its_own_duplicate) {
  struct selfcase {
    const char *what, *mode;
    bool walkfirst, twice, removedfirst;
  };
  for (selfcase c : {selfcase{"after a walk", "both", true, false, false},
                     {"after a walk, by name", "name", true, false, false},
                     {"the first upload builds the index", "both", false, false, false},
                     {"checked a second time", "both", false, true, false},
                     {"checked a second time, by name", "name", false, true, false},
                     {"after a walk, checked a second time", "both", true, true, false},
                     {"removed, then sent again", "both", false, false, true}}) {
    pipelineboard p;
    areas(p, c.mode);
    p.b.mkdir("dupes");
    p.set("dupedir", p.b.path("dupes"));
    p.make_zip("upload/SELF.ZIP", {{"readme.txt", "only here"}});
    std::string received = p.b.read("upload/SELF.ZIP");
    if (c.removedfirst) {
      auto r = p.upload("SELF.ZIP");
      ASSERT_EQ(p.sout(), passed_as("SELF.ZIP")) << c.what << r.out;
      std::remove(p.b.path("upload/SELF.ZIP").c_str());
      p.b.write("upload/SELF.ZIP", received);
    }
    if (c.walkfirst) {
      auto walk = dupeindex(p);
      ASSERT_TRUE(has(walk.out, "dupeindex: 1 files")) << c.what << walk.out;
    }
    for (int run = 0; run < (c.twice ? 2 : 1); ++run) {
      auto r = p.upload("SELF.ZIP");
      EXPECT_EQ(p.sout(), passed_as("SELF.ZIP")) << c.what << " run " << run << r.out;
      EXPECT_TRUE(p.b.exists("upload/SELF.ZIP")) << c.what;
      EXPECT_EQ(p.sh("ls dupes"), "") << c.what;
    }
  }
}

// Fifty nodes at once after a walk filed every waiting upload: only the
// true duplicates (the same bytes or name as a file of an area) get dupe.
TEST(dupecheck, fifty_uploads_at_once_after_a_walk_only_true_duplicates_are_dupes) {
  pipelineboard p;
  areas(p, "both");
  const int n = 50;
  std::vector<std::pair<int, std::string>> uploads;
  for (int node = 1; node <= n; ++node) {
    std::string name = "UP" + std::to_string(node) + ".ZIP";
    p.make_zip("upload/" + name, {{"file.txt", "upload of node " + std::to_string(node)}});
    if (node % 10 == 0) p.b.write("files/games/COPY" + std::to_string(node) + ".ZIP", p.b.read("upload/" + name));
    if (node % 10 == 5) p.make_zip("files/games/" + name, {{"other.txt", "another file of that name"}});
    uploads.push_back({node, name});
  }
  auto walk = dupeindex(p);
  ASSERT_TRUE(has(walk.out, "dupeindex: 60 files")) << walk.out;
  auto results = p.uploads_at_once(uploads);
  for (int node = 1; node <= n; ++node) {
    std::string name = uploads[node - 1].second;
    if (node % 10 == 0)
      EXPECT_EQ(p.sout(node), sout("dupe", "GAMES/COPY" + std::to_string(node) + ".ZIP")) << results[node - 1].out;
    else if (node % 10 == 5)
      EXPECT_EQ(p.sout(node), sout("dupe", "GAMES/" + name)) << results[node - 1].out;
    else
      EXPECT_EQ(p.sout(node), passed_as(name)) << results[node - 1].out;
  }
}

// The index is never opened through a link: another program's database
// there would get Kelvra's tables and WAL mode. The check says why it
// cannot be made, and the upload's verdict stands.
TEST(dupecheck, an_index_that_is_a_symbolic_link_is_not_opened) {
  pipelineboard p;
  areas(p, "both");
  p.b.write("other/prog.db", ""); // an empty file is a database to SQLite
  p.set("dupedb", p.b.path("bbs/index.db"));
  ASSERT_EQ(symlink(p.b.path("other/prog.db").c_str(), p.b.path("bbs/index.db").c_str()), 0);
  p.make_zip("upload/NEW.ZIP", {{"readme.txt", "new"}});
  auto r = p.upload("NEW.ZIP");
  EXPECT_EQ(p.sout(), passed_as("NEW.ZIP")) << r.out;
  EXPECT_TRUE(has(r.out, "dupedb: " + p.b.path("bbs/index.db") +
                             ": is a symbolic link, and the index is never opened through one; the upload is judged without the duplicate check.")) << r.out;
  EXPECT_EQ(p.b.read("other/prog.db"), "");
  EXPECT_EQ(p.sh("ls other"), "prog.db\n");
}
