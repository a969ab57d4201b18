// Waiting for a condition in tests, never for a fixed time.
#pragma once
#include <functional>

namespace testsupport {

// Polls done every few milliseconds; false when it is still not true after
// timeout_s seconds.
bool waituntil(const std::function<bool()> &done, int timeout_s = 60);

} // namespace testsupport
