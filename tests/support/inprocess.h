// A fixture for tests that call kelvra's functions in this process: a
// temporary board, and the current directory and the process-wide state
// put back around every test.
#pragma once
#include "support/board.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace testsupport {

// Empties the process-wide state the functions under test read and set:
// settings, runstate, the user and sinmode. The rest of the state is
// passed as values, which each test makes fresh.
void resetstate();

struct inprocess : ::testing::Test {
  tempboard b;
  std::string startdir;

  void SetUp() override;    // remembers the current directory, resets the state
  void TearDown() override; // returns to that directory, resets the state

  // Standard output of a call that ends the process with status (0 unless
  // given); a death test runs it in a child, file descriptor 1 sent to
  // out.txt.
  std::string quitoutput(const std::function<void()> &call, int status = 0);
  // Standard output of a call that ends in the crash handler, for node 5
  // with tmpdir ROOT/tmp unless the test set a tmpdir; checks that the run
  // marker says "-" and sout "crash" afterwards.
  std::string crashoutput(const std::function<void()> &call);
  // Standard output of a call that returns, taken the same way.
  std::string output_of(const std::function<void()> &call);
  // The runs a stand-in tool recorded in the board file rel: a "call" line
  // each, then its lines (current directory, arguments ...) one a line.
  std::vector<std::vector<std::string>> recordedcalls(const std::string &rel) const;
};

} // namespace testsupport
