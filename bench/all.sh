#!/bin/sh
# Every row of Kelvra's own cost beside the bare tools, A B A B, medians of
# the pair ratios, from one release build:
#   sh bench/all.sh BUILD PAIRS [label=OTHER/kelvra ...]
# BUILD is the build directory (build/rel), PAIRS the pairs of every row
# but the 101 MiB ZIP's (BIGPAIRS, a third of PAIRS by default: a pair
# takes about 15 s). TMPDIR picks the file system the boards lie on;
# CORES the processors the single uploads are pinned to (taskset, default
# 10-14); 50 nodes at once run on every processor. Every row but the
# index's (DUPECHECK=1) runs with dupecheck=no and rescandays=0; the rows
# with SHIPPED=1 keep the example's settings as shipped (rescandays=30:
# every upload hashed and filed in the index).
set -e
build=${1:?build directory}; pairs=${2:-11}; shift 2 || shift $#
big=${BIGPAIRS:-$(( (pairs + 2) / 3 ))}
cores=${CORES:-10-14}
pin() { taskset -c "$cores" "$@"; }
# An older build warns of the newer keys it does not know (rescandays=).
quiet() { "$@" 2>&1 | grep -v 'WARNING\|unknown key rescandays='; }
echo "# $(date -u '+%F %T') $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg), boards under ${TMPDIR:-/tmp}"
for c in text text10k text100k text1m zip1m; do
  quiet pin "$build/pipeline_run" "$c" "$pairs" "$@"
done
SHIPPED=1 quiet pin "$build/pipeline_run" text "$pairs" "$@"
quiet pin "$build/pipeline_run" bigzip "$big" "$@"
quiet "$build/concurrent_run" compare "$pairs" "$@"
SHIPPED=1 quiet "$build/concurrent_run" compare "$pairs" "$@"
DUPECHECK=1 quiet "$build/concurrent_run" compare "$pairs" "$@"
quiet "$build/concurrent_run" script "$pairs" "$@"
WAIT=0.02 quiet "$build/concurrent_run" script "$pairs" "$@"
