#include "platform/threads.h"

#include <atomic>
#include <gtest/gtest.h>

// A worker that waits for work sleeps until woken; a wake given before
// its wait is not lost, and a stop ends the wait for good.
TEST(stopsignal, a_wake_ends_one_wait_for_work_and_a_stop_ends_it_for_good) {
  platform::worker w;
  std::atomic<int> rounds{0};
  std::atomic<bool> go{false};
  platform::startworker(w, [&](platform::stopsignal &stop) {
    while (!go) platform::sleep_ms(1);
    while (!stop.wait_for_work()) ++rounds;
  });
  w.stop.wake(); // before the body waits
  go = true;
  while (rounds < 1) platform::sleep_ms(1);
  w.stop.wake();
  while (rounds < 2) platform::sleep_ms(1);
  EXPECT_TRUE(platform::workerrunning(w));
  EXPECT_FALSE(w.stop.requested());
  platform::stopworker(w);
  EXPECT_EQ(rounds, 2);
  EXPECT_FALSE(platform::workerrunning(w));
}

TEST(worker, runs_until_its_body_returns_and_starts_again_afterwards) {
  platform::worker w;
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  auto body = [&](platform::stopsignal &) {
    while (!release) platform::sleep_ms(1);
    ++runs;
  };
  EXPECT_FALSE(platform::workerrunning(w));
  platform::startworker(w, body);
  EXPECT_TRUE(platform::workerrunning(w));
  release = true;
  while (platform::workerrunning(w)) platform::sleep_ms(1);
  // The body that ended is joined before the next one starts.
  platform::startworker(w, body);
  platform::joinworker(w);
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(platform::workerrunning(w));
}
