#include "platform/failure.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <cstring>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {

namespace {
std::atomic<failure_hook> the_hook{nullptr};
std::atomic<restore_hook> the_restore{nullptr};
// The path of the operation that failed on this thread, for the report.
thread_local std::string failed;

[[noreturn]] void deliver(int code, uint32_t location) {
  failure_hook h = the_hook.load();
  if (h) h(code, location);
  _exit(code);
}

uint32_t low32(const void *p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

std::string parent_of(const char *path) {
  std::string p = path ? path : "";
  auto slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

bool is_directory(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Stack bounds of each thread, taken when it starts, so that the fault
// handler can tell a stack overflow without calling anything unsafe.
thread_local uintptr_t stack_lo = 0;

bool near_stack_limit(void *addr) {
  if (!stack_lo) return false;
  auto a = reinterpret_cast<uintptr_t>(addr);
  const uintptr_t guard = 256 * 1024;
  return a + guard >= stack_lo && a < stack_lo + guard;
}

// A fault is reported by a thread of its own: the faulting thread only
// passes code and location through a pipe (safe inside a signal handler)
// and waits there until the reporter ends the process. The same pipe
// brings the stop signals (platform/signals.h), so one thread started at
// the start serves both.
int report_pipe[2] = {-1, -1};
std::once_flag reporter_started;
// A message of the pipe: a fault's code and location, or stopmark and a
// stop signal's number. Eight bytes, written in one piece.
constexpr uint32_t stopmark = 0xffffffffU;

// The stop signals' handler runs on a thread of its own, started at the
// first stop: it may wait (for a step in hand) while a fault meanwhile is
// still reported here. It takes the signals one after the other, in order.
struct stopqueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<int> signals;
  std::function<void(int)> handler;
  bool started = false;
};
stopqueue &stops() {
  static stopqueue q;
  return q;
}

void stophandling() {
  stopqueue &q = stops();
  for (;;) {
    int sig;
    {
      std::unique_lock<std::mutex> g(q.m);
      q.cv.wait(g, [&q] { return !q.signals.empty(); });
      sig = q.signals.front();
      q.signals.pop_front();
    }
    q.handler(sig);
  }
}

void passstop(int sig) {
  stopqueue &q = stops();
  {
    std::lock_guard<std::mutex> g(q.m);
    q.signals.push_back(sig);
    if (!q.started) {
      q.started = true;
      // As every thread of ours, with a stack of its own for a fault.
      std::thread([] {
        prepare_thread_signal_stack();
        stophandling();
      }).detach();
    }
  }
  q.cv.notify_one();
}

void reporter() {
  // A fault signal sent to the process must reach a thread that can have
  // it reported; here it would wait for itself.
  sigset_t faults;
  sigemptyset(&faults);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaddset(&faults, sig);
  pthread_sigmask(SIG_BLOCK, &faults, nullptr);
  for (;;) {
    uint32_t msg[2];
    size_t got = 0;
    while (got < sizeof msg) {
      ssize_t r = ::read(report_pipe[0], reinterpret_cast<char *>(msg) + got, sizeof msg - got);
      if (r > 0) got += static_cast<size_t>(r);
      else if (r < 0 && errno == EINTR) continue;
      else return;
    }
    if (msg[0] != stopmark) deliver(static_cast<int>(msg[0]), msg[1]);
    else passstop(static_cast<int>(msg[1]));
  }
}

bool startreporter() {
  std::call_once(reporter_started, [] {
    if (pipe2(report_pipe, O_CLOEXEC) == 0) std::thread(reporter).detach();
  });
  return report_pipe[0] >= 0;
}

void on_fault(int sig, siginfo_t *info, void *ctx) {
  uint32_t loc = 0;
#if defined(__x86_64__)
  if (ctx) loc = static_cast<uint32_t>(static_cast<ucontext_t *>(ctx)->uc_mcontext.gregs[REG_RIP]);
#else
  (void)ctx;
#endif
  uint32_t code = 216;
  if (sig == SIGFPE) code = 200;
  else if (sig == SIGSEGV && info && near_stack_limit(info->si_addr)) code = 202;
  uint32_t msg[2] = {code, loc};
  if (report_pipe[1] < 0 || ::write(report_pipe[1], msg, sizeof msg) != sizeof msg) _exit(static_cast<int>(code));
  for (;;) pause();
}

void on_no_memory() { deliver(203, low32(__builtin_return_address(0))); }
} // namespace

void set_failure_hook(failure_hook hook) { the_hook.store(hook); }
void set_restore_hook(restore_hook hook) { the_restore.store(hook); }
void run_restore_hook() {
  restore_hook r = the_restore.exchange(nullptr);
  if (r) r();
}

int errno_code(int err, bool writing, bool parent_exists) {
  switch (err) {
  case ENOENT: return parent_exists ? 2 : 3;
  case ENOTDIR: return 3;
  case EMFILE: case ENFILE: return 4;
  case EACCES: case EPERM: case EISDIR: return 5;
  case EBADF: return 6;
  case EXDEV: return 17;
  case EROFS: return 150;
  case ENOSPC: case EDQUOT: case EFBIG: return 101;
  case EIO: return writing ? 101 : 100;
  default: return writing ? 101 : 100;
  }
}

void fail_errno(int err, bool writing, const char *path) {
  failed = path ? path : "";
  bool parent = err == ENOENT ? is_directory(parent_of(path)) : true;
  deliver(errno_code(err, writing, parent), low32(__builtin_return_address(0)));
}

void fail_code(int code) { deliver(code, low32(__builtin_return_address(0))); }

const std::string &failed_path() { return failed; }

namespace {
// The alternate stack of the calling thread; handed back when it ends.
thread_local char *altstack = nullptr;
} // namespace

namespace {
// The lowest address the main thread's stack may grow down to, or 0 when
// it has no limit: its top is just above what the kernel put there last
// (the program's name), its size the limit. For this thread glibc's
// pthread_getattr_np reads the whole of /proc/self/maps.
uintptr_t mainstacklow() {
  if (::getpid() != static_cast<pid_t>(::syscall(SYS_gettid))) return 0;
  auto name = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
  struct rlimit rl;
  if (!name || getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 0;
  auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t top = (reinterpret_cast<uintptr_t>(name) + std::strlen(name) + 1 + page - 1) & ~(page - 1);
  if (rl.rlim_cur >= top) return 0;
  // Only on that stack (a process forked from another thread is not).
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here < top && here > top - rl.rlim_cur ? top - rl.rlim_cur : 0;
}
} // namespace

void prepare_thread_signal_stack() {
  if (altstack) return;
  pthread_attr_t attr;
  if (uintptr_t lo = mainstacklow()) {
    stack_lo = lo;
  } else if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void *base = nullptr;
    size_t stacksize = 0;
    pthread_attr_getstack(&attr, &base, &stacksize);
    pthread_attr_destroy(&attr);
    stack_lo = reinterpret_cast<uintptr_t>(base);
  }
  const size_t size = 64 * 1024;
  altstack = static_cast<char *>(std::malloc(size));
  if (!altstack) return;
  stack_t ss{};
  ss.ss_sp = altstack;
  ss.ss_size = size;
  sigaltstack(&ss, nullptr);
}

void release_thread_signal_stack() {
  if (!altstack) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  std::free(altstack);
  altstack = nullptr;
}

bool take_stop_signals(std::function<void(int)> handler) {
  {
    std::lock_guard<std::mutex> g(stops().m);
    if (stops().handler) return false;
    stops().handler = std::move(handler);
  }
  return startreporter();
}

void pass_stop_signal(int sig) {
  int saved = errno;
  uint32_t msg[2] = {stopmark, static_cast<uint32_t>(sig)};
  (void)!::write(report_pipe[1], msg, sizeof msg);
  errno = saved;
}

void install_fault_handlers() {
  prepare_thread_signal_stack();
  startreporter();
  struct sigaction sa{};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  std::set_new_handler(on_no_memory);
}

} // namespace platform
