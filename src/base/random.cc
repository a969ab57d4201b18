/*
 * One 64-bit Mersenne Twister serves all threads; seeding and drawing take the same lock, so
 * neither meets the engine half changed.
 */
#include "base/random.h"
#include "platform/clock.h"

#include <mutex>
#include <random>

namespace {
std::mt19937_64 engine;
std::mutex engine_lock;
} // namespace

void seedrandom(uint64_t seed) {
  std::lock_guard<std::mutex> g(engine_lock);
  engine.seed(seed);
}

void seedrandom_clock() { seedrandom(platform::clock_seed()); }

int drawrandom(int n) {
  if (n < 1) return 0;
  std::lock_guard<std::mutex> g(engine_lock);
  return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(engine));
}
