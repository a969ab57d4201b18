#!/bin/sh
# Builds the fuzz targets of fuzz/ with clang's libFuzzer and runs them side
# by side, each for SECONDS (default 60), starting from the seeds in
# fuzz/seeds/ and from what each gathered before in build/fuzz/corpus/.
# Prints the executions and the corpus size of every target; a finding (a
# crash, a sanitizer report or a broken property) is shown with its input
# saved in build/fuzz/findings/, and the status is non-zero.
#   sh scripts/fuzz.sh [SECONDS]
set -e
cd "$(dirname "$0")/.."
secs=${1:-60}
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DKELVRA_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs" >/dev/null
mkdir -p build/fuzz/findings
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
names=
for t in fuzz/*_fuzz.cc; do
  name=$(basename "$t" _fuzz.cc)
  names="$names $name"
  mkdir -p "build/fuzz/corpus/$name"
  rm -f "build/fuzz/$name.rc"
  (
    if build/fuzz/${name}_fuzz -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="build/fuzz/findings/$name-" "build/fuzz/corpus/$name" "fuzz/seeds/$name" \
        > "build/fuzz/$name.log" 2>&1; then
      echo 0 > "build/fuzz/$name.rc"
    else
      echo 1 > "build/fuzz/$name.rc"
    fi
  ) &
done
wait
failed=0
printf '%-12s %12s %8s\n' target executions corpus
for name in $names; do
  log=build/fuzz/$name.log
  if [ "$(cat "build/fuzz/$name.rc")" = 0 ]; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
    printf '%-12s %12s %8s\n' "$name" "$runs" "$(ls "build/fuzz/corpus/$name" | wc -l)"
  else
    printf '%-12s %12s\n' "$name" "FINDING"
    tail -30 "$log"
    failed=1
  fi
done
exit $failed
