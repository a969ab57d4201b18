// Threads and sleeping.
#pragma once
#include <functional>
#include <thread>

namespace platform {

// A thread that can take a fault: it gets its own alternate signal stack.
std::thread start_thread(std::function<void()> body);
// Best effort: the calling thread asks for the lowest priority.
void lower_thread_priority();
void sleep_ms(int ms);

} // namespace platform
