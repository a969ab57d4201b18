#!/bin/sh
# Every row of Kelvra's own cost beside the bare tools, A B A B, medians of
# the pair ratios, from one release build:
#   sh bench/all.sh BUILD PAIRS [label=OTHER/kelvra ...]
# BUILD is the build directory (build/rel), PAIRS the pairs of every row
# but the 101 MiB ZIP's (BIGPAIRS, a third of PAIRS by default: a pair
# takes about 15 s). TMPDIR picks the file system the boards lie on;
# CORES the processors the single uploads are pinned to (taskset, default
# 10-14); 50 nodes at once run on every processor.
set -e
build=${1:?build directory}; pairs=${2:-11}; shift 2 || shift $#
big=${BIGPAIRS:-$(( (pairs + 2) / 3 ))}
cores=${CORES:-10-14}
pin() { taskset -c "$cores" "$@"; }
echo "# $(date -u '+%F %T') $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg), boards under ${TMPDIR:-/tmp}"
for c in text text10k text100k text1m zip1m; do
  pin "$build/pipeline_run" "$c" "$pairs" "$@" 2>&1 | grep -v WARNING
done
pin "$build/pipeline_run" bigzip "$big" "$@"
"$build/concurrent_run" compare "$pairs" "$@"
DUPECHECK=1 "$build/concurrent_run" compare "$pairs" "$@"
