// Threads, sleeping, and the one wait every poll loop uses.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// A thread that can take a fault: it gets its own alternate signal stack.
std::thread start_thread(std::function<void()> body);
// Best effort: the calling thread asks for the lowest priority.
void lower_thread_priority();
void sleep_ms(int ms);
void sleep_us(int us);

// A stop request a poll loop waits on. The loop sleeps its interval as
// before, but a stop wakes it at once, so a run never waits for the next
// poll to end.
class stopsignal {
public:
  // Sleeps up to ms milliseconds (ms <= 0 only yields); true when a stop
  // has been asked, at once if it was asked before.
  bool wait_ms(int ms);
  void request();
  bool requested() const;
  void reset();

  // For a worker that waits for work rather than polling: wake ends one
  // wait_for_work (remembered until then, so none is lost between the
  // worker's look at its queue and its wait), without asking for a stop.
  void wake();
  // Sleeps until woken or a stop is asked; true when a stop has been
  // asked. wait_ms is not ended by a wake.
  bool wait_for_work();

private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool woken_ = false;
};

// A worker thread with its stop request. The body polls through
// stop.wait_ms and returns when that says stop; it ends only at a point
// of its own choosing, never in the middle of its work.
struct worker {
  std::thread thread;
  stopsignal stop;
  std::atomic<bool> running{false}; // from the start until the body returns
};
// Starts body on a thread of its own (start_thread) with a fresh request.
// A body started before is waited for first.
void startworker(worker &w, std::function<void(stopsignal &)> body);
// Whether the body has been started and has not returned yet.
bool workerrunning(const worker &w);
// Asks the body to stop and waits until it has.
void stopworker(worker &w);
// Waits for a body that ends by itself.
void joinworker(worker &w);

} // namespace platform
