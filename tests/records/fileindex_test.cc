// The index of the board's files, on real SQLite files in a temporary
// board: what a walk finds, what a lookup answers, how uploads are filed,
// and many processes filing at once.
#include "config/settings.h"
#include "base/runstate.h"
#include "records/fileindex.h"
#include "support/inprocess.h"
#include "support/unwritable.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
struct fileindex : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.bbsdir = b.path("bbs");
    settings.dupedb = b.path("bbs/dupes.db");
    settings.s_updir = b.path("up");
    runstate.sconf = b.config("[main]\nvprg=x\n\n[updir]\n" + b.path("up") + "\n");
    b.write("bbs/filedirg.000", "GAMES " + b.path("files/games") + " @rw\r\nPRIV " + b.path("files/priv") +
                                    " @--\r\nGONE " + b.path("files/none") + " @rw\r\n");
    b.write("files/games/ORIG.ZIP", "the game");
    b.write("files/games/descript.ion", "ORIG.ZIP a game\r\n");
    b.write("files/games/.hidden", "not a file of the board");
    b.write("files/priv/Notes.Txt", "private notes");
    b.mkdir("up");
  }

  walkfigures walk() {
    walkfigures fig;
    testing::internal::CaptureStdout();
    bool ok = updateindex(fig);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    return fig;
  }

  // An upload at rel, looked up by content and name as it was received.
  dupequery query(const std::string &rel, bool bycontent = true, bool byname = true) {
    dupequery q;
    q.bycontent = bycontent;
    q.byname = byname;
    q.path = b.path(rel);
    q.name = fs::path(rel).filename().string();
    q.received = q.stored = hashfile(q.path);
    return q;
  }

  struct answer {
    bool ok = false, found = false;
    dupefile dupe;
    std::string out;
  };
  answer lookup(const dupequery &q) {
    answer a;
    testing::internal::CaptureStdout();
    a.ok = lookupandfile(q, a.found, a.dupe);
    a.out = testing::internal::GetCapturedStdout();
    return a;
  }
};

std::string figures(const walkfigures &f) {
  return std::to_string(f.files) + " files, " + std::to_string(f.hashed) + " hashed, " + std::to_string(f.dropped) +
         " dropped, " + std::to_string(f.bytes) + " bytes, " + std::to_string(f.unreadable) + " unreadable";
}
} // namespace

TEST_F(fileindex, a_walk_hashes_only_what_is_new_or_changed_and_drops_what_went) {
  b.write("up/NEW.ARJ", "uploaded");
  // Every area, open or not, and the upload directory; no description
  // file, no hidden file, no missing area.
  EXPECT_EQ(figures(walk()), "3 files, 3 hashed, 0 dropped, 29 bytes, 0 unreadable");
  EXPECT_EQ(figures(walk()), "3 files, 0 hashed, 0 dropped, 0 bytes, 0 unreadable");

  b.write("files/games/ORIG.ZIP", "the game, patched"); // another size
  fs::remove(b.path("up/NEW.ARJ"));
  b.write("files/priv/more.txt", "more");
  EXPECT_EQ(figures(walk()), "3 files, 2 hashed, 1 dropped, 21 bytes, 0 unreadable");

  // An area taken off the list takes its entries along.
  b.write("bbs/filedirg.000", "GAMES " + b.path("files/games") + " @rw\r\n");
  EXPECT_EQ(figures(walk()), "1 files, 0 hashed, 2 dropped, 0 bytes, 0 unreadable");
}

TEST_F(fileindex, the_index_lying_in_an_area_is_no_file_of_the_board) {
  settings.dupedb = b.path("files/games/dupes.db");
  EXPECT_EQ(walk().files, 2);
  EXPECT_EQ(walk().files, 2); // its -wal and -shm beside it neither
}

TEST_F(fileindex, the_same_bytes_or_the_same_name_in_any_case_are_found_with_their_area) {
  walk();
  b.write("up/COPY.ZIP", "the game");
  b.write("up/notes.txt", "other words");
  b.write("up/orig.zip", "other bytes");
  struct {
    const char *upload;
    bool bycontent, byname;
    bool found;
    const char *area, *name;
    bool samebytes;
  } cases[] = {
      {"up/COPY.ZIP", true, false, true, "GAMES", "ORIG.ZIP", true},
      {"up/COPY.ZIP", false, true, false, "", "", false},
      {"up/notes.txt", false, true, true, "PRIV", "Notes.Txt", false},
      {"up/notes.txt", true, false, false, "", "", false},
      {"up/orig.zip", true, true, true, "GAMES", "ORIG.ZIP", false},
  };
  for (auto &c : cases) {
    answer a = lookup(query(c.upload, c.bycontent, c.byname));
    ASSERT_TRUE(a.ok) << a.out;
    EXPECT_EQ(a.found, c.found) << c.upload;
    if (!c.found) continue;
    EXPECT_EQ(a.dupe.area, c.area) << c.upload;
    EXPECT_EQ(a.dupe.name, c.name) << c.upload;
    EXPECT_EQ(a.dupe.path, b.path(std::string("files/") + (c.area == std::string("GAMES") ? "games/" : "priv/") + c.name));
    EXPECT_EQ(a.dupe.bycontent, c.samebytes) << c.upload;
  }
}

TEST_F(fileindex, a_file_that_went_or_changed_since_its_walk_duplicates_nothing) {
  walk();
  b.write("up/A.ZIP", "the game");
  b.write("up/B.TXT", "private notes");
  fs::remove(b.path("files/games/ORIG.ZIP"));
  b.write("files/priv/Notes.Txt", "private nones"); // the same size
  fs::last_write_time(b.path("files/priv/Notes.Txt"), fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_FALSE(lookup(query("up/A.ZIP", true, false)).found);
  EXPECT_FALSE(lookup(query("up/B.TXT", true, false)).found);
}

TEST_F(fileindex, a_missing_index_is_built_before_it_answers_and_the_upload_itself_never_counts) {
  b.write("up/SAME.ZIP", "the game");
  answer first = lookup(query("files/games/ORIG.ZIP"));
  ASSERT_TRUE(first.ok) << first.out;
  EXPECT_NE(first.out.find("not complete"), std::string::npos) << first.out;
  // ORIG.ZIP is not its own duplicate, but SAME.ZIP in the upload
  // directory, walked with the rest, is one.
  EXPECT_TRUE(first.found);
  EXPECT_EQ(first.dupe.path, b.path("up/SAME.ZIP"));
  EXPECT_EQ(first.dupe.area, "up");
  EXPECT_EQ(lookup(query("files/games/ORIG.ZIP")).out, "");
}

TEST_F(fileindex, an_upload_that_duplicates_nothing_is_filed_and_refiled_where_it_was_moved) {
  walk();
  b.write("up/FRESH.ZIP", "fresh bytes");
  answer a = lookup(query("up/FRESH.ZIP"));
  ASSERT_TRUE(a.ok && !a.found) << a.out;
  // The next upload of the bytes finds it without a walk.
  b.write("up/AGAIN.ZIP", "fresh bytes");
  answer again = lookup(query("up/AGAIN.ZIP", true, false));
  ASSERT_TRUE(again.found);
  EXPECT_EQ(again.dupe.path, b.path("up/FRESH.ZIP"));

  // Moved into an area and refiled: found there, under the area's name.
  fs::rename(b.path("up/FRESH.ZIP"), b.path("files/games/Fresh.Zip"));
  refile(b.path("up/FRESH.ZIP"), b.path("files/games/Fresh.Zip"));
  again = lookup(query("up/AGAIN.ZIP", true, false));
  ASSERT_TRUE(again.found);
  EXPECT_EQ(again.dupe.area, "GAMES");
  EXPECT_EQ(again.dupe.path, b.path("files/games/Fresh.Zip"));
  // Found by its new name too, and the walk finds nothing new to hash.
  b.write("up/fresh.zip", "other");
  EXPECT_EQ(lookup(query("up/fresh.zip", false, true)).dupe.name, "Fresh.Zip");
  // AGAIN.ZIP and fresh.zip were found to be duplicates, so never filed.
  EXPECT_EQ(walk().hashed, 2);
}

TEST_F(fileindex, an_upload_the_add_step_changed_is_found_by_the_bytes_it_was_received_as) {
  walk();
  b.write("up/SENT.ZIP", "as received");
  dupequery q = query("up/SENT.ZIP");
  b.write("up/SENT.ZIP", "as received, with the board's comment");
  q.stored = hashfile(q.path);
  ASSERT_FALSE(lookup(q).found);
  b.write("up/RESENT.ZIP", "as received");
  answer a = lookup(query("up/RESENT.ZIP", true, false));
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.dupe.path, b.path("up/SENT.ZIP"));
}

// A walk hashes an upload as received; before it writes that down, the
// upload's check changes it (the add step) and files it. The walk's older
// finding must not take the place of the check's entry, or the bytes it
// was received as are forgotten and the same upload sent again passes.
TEST_F(fileindex, a_walk_never_writes_over_what_a_check_filed_while_it_hashed) {
  walk();
  b.write("up/SENT.ZIP", "as received");
  dupequery q = query("up/SENT.ZIP");
  bool filed = false;
  walkfigures fig;
  testing::internal::CaptureStdout();
  bool ok = updateindex(fig, [&](const walkfigures &f) {
    if (filed || f.hashed == 0) return;
    filed = true;
    b.write("up/SENT.ZIP", "as received, with the board's comment");
    q.stored = hashfile(q.path);
    bool found = false;
    dupefile dupe;
    EXPECT_TRUE(lookupandfile(q, found, dupe));
    EXPECT_FALSE(found);
  });
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok && filed) << out;
  b.write("up/RESENT.ZIP", "as received");
  answer a = lookup(query("up/RESENT.ZIP", true, false));
  EXPECT_TRUE(a.found) << a.out;
  EXPECT_EQ(a.dupe.path, b.path("up/SENT.ZIP"));
}

TEST_F(fileindex, an_index_that_cannot_be_written_costs_a_line_and_no_answer) {
  walk();
  b.write("up/COPY.ZIP", "the game");
  testsupport::unwritabledir locked(b.path("bbs"));
  if (!locked.locked()) GTEST_SKIP() << "the directory cannot be made unwritable here";
  answer a = lookup(query("up/COPY.ZIP"));
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.out.find("dupedb: " + settings.dupedb + ": "), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("the upload is judged without the duplicate check."), std::string::npos) << a.out;
  walkfigures fig;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(updateindex(fig));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("dupedb: " + settings.dupedb), std::string::npos) << out;
  // Nothing was taken for damage and moved aside.
  EXPECT_TRUE(b.exists("bbs/dupes.db"));
  EXPECT_FALSE(b.exists("bbs/dupes.db.damaged"));
}

TEST_F(fileindex, of_many_processes_filing_the_same_new_bytes_at_once_one_files_them) {
  walk();
  constexpr int runs = 12;
  for (int i = 0; i < runs; ++i) b.write("up/U" + std::to_string(i) + ".ZIP", "the same new upload");
  std::vector<pid_t> children;
  for (int i = 0; i < runs; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      dupequery q = query("up/U" + std::to_string(i) + ".ZIP", true, false);
      bool found = false;
      dupefile dupe;
      bool ok = lookupandfile(q, found, dupe);
      ::_exit(!ok ? 2 : found ? 1 : 0);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  int filed = 0, found = 0;
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    ASSERT_NE(code, 2) << "a lookup failed";
    (code == 0 ? filed : found)++;
  }
  EXPECT_EQ(filed, 1);
  EXPECT_EQ(found, runs - 1);
}

// An index the sysop made read-only still tells what it holds; only an
// upload it would have to file costs the line, and nothing is taken for
// damage.
TEST_F(fileindex, a_read_only_index_finds_duplicates_and_a_miss_costs_the_line) {
  walk();
  b.write("up/COPY.ZIP", "the game");
  b.write("up/FRESH.ZIP", "fresh bytes");
  testsupport::unwritabledir frozen(settings.dupedb); // the file alone
  std::FILE *probe = std::fopen(settings.dupedb.c_str(), "r+");
  if (probe) std::fclose(probe);
  if (probe) GTEST_SKIP() << "the index cannot be made read-only here";
  answer dupe = lookup(query("up/COPY.ZIP"));
  EXPECT_TRUE(dupe.ok && dupe.found) << dupe.out;
  EXPECT_EQ(dupe.dupe.path, b.path("files/games/ORIG.ZIP"));
  answer miss = lookup(query("up/FRESH.ZIP"));
  EXPECT_FALSE(miss.ok);
  EXPECT_NE(miss.out.find("the upload is judged without the duplicate check."), std::string::npos) << miss.out;
  EXPECT_FALSE(b.exists("bbs/dupes.db.damaged"));
}
