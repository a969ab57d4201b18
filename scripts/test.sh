#!/bin/sh
# Builds Kelvra and runs every test: once plain, once with AddressSanitizer
# and UndefinedBehaviorSanitizer, the threaded tests with ThreadSanitizer,
# and a short run of every fuzz target.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

run() { # build-dir sanitizers target ctest-args...
  dir=$1; san=$2; target=$3; shift 3
  cmake -S . -B "$dir" -DKELVRA_SANITIZE="$san" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target" >/dev/null
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

export ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1
run build/plain "" all
run build/asan "address,undefined" all
run build/tsan "thread" threaded_tests -L threads
# A short run of every fuzz target; scripts/fuzz.sh runs them longer.
sh scripts/fuzz.sh 15
