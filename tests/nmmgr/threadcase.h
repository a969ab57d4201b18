// One of the console's threads for node 5 of a temporary board, polling
// every 5 ms; the test plays the console and the board around it.
#pragma once
#include "config/settings.h"
#include "nmmgr/consolestate.h"
#include "platform/threads.h"
#include "support/inprocess.h"
#include "support/waituntil.h"

#include <atomic>
#include <gtest/gtest.h>

struct threadcase : testsupport::inprocess {
  using threadbody = void (*)(consolestate &, platform::stopsignal &);
  consolestate s;
  platform::worker w;
  std::atomic<uint32_t> *passcount = nullptr;

  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.dossleep = 5;
    s.node = 5;
  }
  void TearDown() override {
    platform::stopworker(w);
    inprocess::TearDown();
  }
  // Starts body and waits for its first pass; count counts its passes.
  void start(threadbody body, std::atomic<uint32_t> &count) {
    passcount = &count;
    platform::startworker(w, [this, body](platform::stopsignal &stop) { body(s, stop); });
    passes(1);
  }
  void passes(uint32_t n) {
    uint32_t from = passcount->load();
    ASSERT_TRUE(testsupport::waituntil([&] { return passcount->load() >= from + n; }));
  }
};
