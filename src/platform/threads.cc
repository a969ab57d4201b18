/*
 * Runs bodies on threads of their own and stops them through flags that a mutex guards and a
 * condition variable announces. A worker is joined, reset and started, in that order. Stopping one
 * requests, then joins, so it lasts until the body returns.
 */
#include "platform/threads.h"
#include "platform/failure.h"

#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

std::thread start_thread(std::function<void()> body) {
  return std::thread([b = std::move(body)] {
    prepare_thread_signal_stack();
    b();
    release_thread_signal_stack();
  });
}

void lower_thread_priority() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}

void sleep_us(int us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

void sleep_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  else std::this_thread::yield();
}

bool stopsignal::wait_ms(int ms) {
  std::unique_lock<std::mutex> g(m_);
  if (ms <= 0) {
    bool stop = stop_;
    g.unlock();
    if (!stop) std::this_thread::yield();
    return stop;
  }
  // A wake notifies cv_ too, but the predicate reads only stop_, so the rest of ms is still slept.
  return cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return stop_; });
}

void stopsignal::request() {
  {
    std::lock_guard<std::mutex> g(m_);
    stop_ = true;
  }
  cv_.notify_all();
}

bool stopsignal::requested() const {
  std::lock_guard<std::mutex> g(m_);
  return stop_;
}

void stopsignal::reset() {
  std::lock_guard<std::mutex> g(m_);
  stop_ = false;
  woken_ = false;
}

void stopsignal::wake() {
  {
    std::lock_guard<std::mutex> g(m_);
    woken_ = true;
  }
  cv_.notify_all();
}

bool stopsignal::wait_for_work() {
  std::unique_lock<std::mutex> g(m_);
  cv_.wait(g, [this] { return stop_ || woken_; });
  // Wakes are not counted: three before this wait end it once, so the caller must take all queued
  // work each time.
  woken_ = false;
  return stop_;
}

void startworker(worker &w, std::function<void(stopsignal &)> body) {
  joinworker(w);
  w.stop.reset();
  // Set after the start, this could overwrite the false of a body already returned.
  w.running = true;
  w.thread = start_thread([&w, b = std::move(body)] {
    b(w.stop);
    w.running = false;
  });
}

bool workerrunning(const worker &w) { return w.running; }

void stopworker(worker &w) {
  w.stop.request();
  joinworker(w);
}

void joinworker(worker &w) {
  // Called from the body itself, this returns without waiting, as a thread cannot join itself.
  if (w.thread.joinable() && w.thread.get_id() != std::this_thread::get_id()) w.thread.join();
}

} // namespace platform
