#include "platform/process.h"

#include <gtest/gtest.h>

// A child in a group of its own is out of reach of the terminal's
// interrupt keys, which go to the foreground group: ours. The shell exits
// 7 when it leads its own group.
TEST(childsignals, a_child_in_its_own_group_leads_it) {
  const std::string script = "[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = \"$$\" ] && exit 7; exit 8";
  for (bool own : {true, false}) {
    platform::runoptions opt;
    opt.owngroup = own;
    EXPECT_EQ(platform::run_program({"/bin/sh", "-c", script}, opt), own ? 7 : 8) << own;
  }
}
