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

void sleep_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  else std::this_thread::yield();
}

} // namespace platform
