// Names looked up without regard to case, as the board and its callers
// name files.
#include "base/diskname.h"
#include "platform/dirs.h"
#include "support/inprocess.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

using diskname = testsupport::inprocess;

TEST_F(diskname, of_several_spellings_the_first_in_byte_order_is_found) {
  b.write("d/file_id.diz", "lower");
  b.write("d/FILE_ID.DIZ", "upper");
  b.write("d/File_Id.Diz", "mixed");
  b.write("d/other", "x");
  struct { const char *name, *found; } cases[] = {
      {"file_id.diz", "FILE_ID.DIZ"}, {"FILE_ID.diz", "FILE_ID.DIZ"}, {"OTHER", "other"}, {"none", ""},
      {"file_id.di", ""}, {"", ""},
  };
  for (auto &c : cases) EXPECT_EQ(findnocase(b.path("d"), c.name), c.found) << c.name;
}

// The link FILE_ID.DIZ comes first in byte order, so a plain lookup has to go on to the next
// spelling instead of giving up at the first match. Without the kind, the link and the directory
// are found like files.
TEST_F(diskname, a_plain_lookup_passes_over_links_and_directories) {
  b.write("outside/secret", "not the caller's");
  b.mkdir("d/DESC.SDI");
  fs::create_symlink(b.path("outside/secret"), b.path("d/FILE_ID.DIZ"));
  b.write("d/file_id.diz", "the real one");
  EXPECT_EQ(findnocase(b.path("d"), "file_id.diz", entrykind::plain), "file_id.diz");
  EXPECT_EQ(findnocase(b.path("d"), "file_id.diz"), "FILE_ID.DIZ");
  EXPECT_EQ(findnocase(b.path("d"), "desc.sdi", entrykind::plain), "");
  EXPECT_EQ(findnocase(b.path("d"), "desc.sdi"), "DESC.SDI");
}

TEST_F(diskname, an_empty_directory_is_the_current_one_and_a_missing_one_has_nothing) {
  b.write("d/Name.Txt", "x");
  platform::set_current_dir(b.path("d"));
  EXPECT_EQ(findnocase("", "name.txt"), "Name.Txt");
  EXPECT_EQ(findnocase(b.path("missing"), "name.txt"), "");
}
