#!/bin/sh
# Builds Kelvra and runs its main job.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build/plain >/dev/null
cmake --build build/plain -j "$(nproc 2>/dev/null || echo 2)" --target kelvra >/dev/null
status=0
./build/plain/kelvra || status=$?
echo "(kelvra ended with status $status)"
