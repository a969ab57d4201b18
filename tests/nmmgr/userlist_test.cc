/*
 * Checks the table of users that listusers prints from the board's node status file. Each test
 * points the settings at a temporary board, mostly writes an image of that file from whole
 * records, then runs listusers in this process and compares the captured text. Plain output,
 * terminal output and the output of a run that quits are captured by different helpers, since
 * colours show only on the terminal.
 */
#include "bbbs/nodestatus.h"
#include "config/settings.h"
#include "nmmgr/userlist.h"
#include "support/boardnode.h"
#include "support/inprocess.h"
#include "support/pty.h"

#include <gtest/gtest.h>

using testsupport::boardnoderec;

namespace {
struct userlistcase : testsupport::inprocess {
  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
  }
};
} // namespace

TEST_F(userlistcase, listusers_prints_the_table_in_columns) {
  std::string image;
  // A record carries no node number: its place in the file gives it, so six empty ones make Dude's
  // node 7.
  for (int n = 1; n <= 6; ++n) image += boardnoderec(0, 0, "");
  image += boardnoderec(7, 0, "Dude");
  image += boardnoderec(2, 38400, "Erkki Esimerkki");
  // Four bytes are too few for a record and must add no row.
  image += "tail";
  b.write("tmp/bbbsnode", image);
  std::string out = output_of([] { listusers(); });
  std::vector<std::string> lines;
  for (size_t i = 0; i < out.size();) {
    size_t j = out.find('\n', i);
    lines.push_back(out.substr(i, j - i));
    i = j + 1;
  }
  // Two heading lines and eight records; node n is therefore at lines[n + 1].
  ASSERT_EQ(lines.size(), 10u) << out;
  EXPECT_EQ(lines[0], "tty  speed  status              user");
  EXPECT_EQ(lines[1], "---  -----  ------              ----");
  EXPECT_EQ(lines[2], "  1  local  -                   ");
  EXPECT_EQ(lines[8], "  7  local  chat                Dude");
  EXPECT_EQ(lines[9], "  8  38400  not available       Erkki Esimerkki");
}

TEST_F(userlistcase, listusers_colours_labels_statuses_and_the_rest_on_a_terminal) {
  b.write("tmp/bbbsnode", boardnoderec(0, 0, "Gone") + boardnoderec(7, 0, "Dude"));
  std::string out = testsupport::terminaloutput([] { listusers(); });
  EXPECT_EQ(out,
            "\x1b[0;32mtty  speed  status              user\n"
            "---  -----  ------              ----\n"
            "\x1b[0;37m  1  local  \x1b[0;36m-                   Gone\n"
            "\x1b[0;37m  2  local  \x1b[1;37mchat                Dude\n"
            "\x1b[0;37m");
}

TEST_F(userlistcase, a_missing_file_ends_the_program_with_its_message) {
  std::string path = b.path("tmp") + "/bbbsnode";
  EXPECT_EQ(quitoutput([] { listusers(); }), path + ": no such file.\n");
  // Listing only reads: it must not create the file.
  EXPECT_FALSE(b.exists("tmp/bbbsnode"));
}

// A user on the board chooses his name: escape sequences in it must not
// reach the SysOp's terminal.
TEST_F(userlistcase, listusers_shows_control_bytes_in_names_as_question_marks) {
  // ESC, BEL and DEL each become one "?", while the printable "[2J" stays.
  b.write("tmp/bbbsnode", boardnoderec(1, 0, "Evil\x1b[2J\x07" "Name\x7f"));
  std::string out = output_of([] { listusers(); });
  EXPECT_NE(out.find("available           Evil?[2J?Name?\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}
