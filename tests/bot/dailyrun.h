// The daily hold check run on its own worker, as the daemon starts it,
// with what it printed.
#pragma once
#include "bot/checkhold.h"
#include "platform/threads.h"
#include "support/inprocess.h"

#include <gtest/gtest.h>
#include <string>

struct dailyrun : testsupport::inprocess {
  void TearDown() override {
    platform::stopworker(w);
    inprocess::TearDown();
  }
  std::string daily() {
    testing::internal::CaptureStdout();
    startcheckhold(w);
    platform::joinworker(w);
    return testing::internal::GetCapturedStdout();
  }
  platform::worker w;
};
