/*
 * Polls a condition against a deadline on the steady clock, so a change of the system time neither
 * shortens nor lengthens the wait.
 */
#include "support/waituntil.h"

#include <chrono>
#include <thread>

namespace testsupport {

bool waituntil(const std::function<bool()> &done, int timeout_s) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

} // namespace testsupport
