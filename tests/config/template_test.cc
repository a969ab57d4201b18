/*
 * Checks the built-in letters and the expansion of the placeholders in their lines.
 * installtemplates fills the template lists in settings, and expandtpl turns one line into text,
 * taking directory and file name as arguments but user and date from the globals username and
 * runstate. The fixture sets those globals before each test, so a case about another user has to
 * change username before it expands.
 */
#include "base/runstate.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "config/template.h"

#include <gtest/gtest.h>

namespace {
struct expand : ::testing::Test {
  void SetUp() override {
    username = "Vir Urere";
    runstate.cur_year = "1996";
    runstate.cur_month = "7";
    runstate.cur_day = "7";
    installtemplates();
  }
};
} // namespace

TEST_F(expand, the_virus_letter_names_user_file_directory_and_version) {
  std::vector<std::string> got;
  for (auto &l : settings.vfoundtpl) got.push_back(expandtpl(l, "/found", "x.zip"));
  std::string blanks12(12, ' '), blanks28(28, ' ');
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Dear SysOp,",
                     blanks12,
                     "    User Vir Urere has just uploaded a virus.",
                     "    I moved uploaded file \"x.zip\" into \"/found\".",
                     blanks12,
                     blanks28 + "Take care,",
                     blanks28 + "Kelvra v1.0.",
                 }));
}

TEST_F(expand, the_other_letters_differ_only_in_line_3) {
  // The sizes are asserted first because the indexed reads below would run past the end of a
  // shorter list.
  ASSERT_EQ(settings.smovetpl.size(), 7u);
  ASSERT_EQ(settings.scorrtpl.size(), 7u);
  EXPECT_EQ(settings.smovetpl[2], "    User %u has just uploaded a file archived by unknown archiver.");
  EXPECT_EQ(settings.scorrtpl[2], "    User %u has just uploaded a corrupted archive file.");
  for (size_t i : {0u, 1u, 3u, 4u, 5u, 6u}) {
    EXPECT_EQ(settings.smovetpl[i], settings.vfoundtpl[i]);
    EXPECT_EQ(settings.scorrtpl[i], settings.vfoundtpl[i]);
  }
  EXPECT_EQ(expandtpl(settings.smovetpl[3], "/unknown", "x.zip"),
            "    I moved uploaded file \"x.zip\" into \"/unknown\".");
}

TEST_F(expand, placeholders_in_order_first_occurrence_only) {
  // The placeholders are replaced in separate passes, the user's before the file's. With the user
  // a%fb the line %u becomes a%fb, and the file pass then finds the %f in it and gives ax.zipb. A
  // file called %u enters only after the user pass and stays as it is. Month and day are not
  // padded, hence 1996/7/7.
  struct { std::string user, file, line, want; } cases[] = {
      {"Vir Urere", "x.zip", "%u %u", "Vir Urere %u"},
      {"Vir Urere", "x.zip", "on %d by %u", "on 1996/7/7 by Vir Urere"},
      {"Vir Urere", "x.zip", "\\n\\n", std::string(12, ' ') + "\\n"},
      {"", "x.zip", "%u", "%u"},            // the whole line would vanish: kept
      {"", "x.zip", "[%u]", "[]"},
      {"", "", "%f", "%f"},
      {"a%fb", "x.zip", "%u", "ax.zipb"},   // a value is expanded by the later steps
      {"Vir Urere", "%u", "%f", "%u"},      // but not by the earlier ones
      {"Vir Urere", "x.zip", "%z and %z", "/found and %z"},
      {"Vir Urere", "x.zip", "plain", "plain"},
  };
  for (auto &c : cases) {
    username = c.user;
    EXPECT_EQ(expandtpl(c.line, "/found", c.file), c.want) << c.line;
  }
}

TEST_F(expand, results_are_cut_to_255_characters) {
  // The 250 x's leave room for five more characters, so Vir Urere ends as Vir U.
  std::string line = std::string(250, 'x') + "%u";
  EXPECT_EQ(expandtpl(line, "", "x.zip"), std::string(250, 'x') + "Vir U");
  EXPECT_EQ(expandtpl("%z", std::string(300, 'z'), "x.zip"), std::string(255, 'z'));
}
