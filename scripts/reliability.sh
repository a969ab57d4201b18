#!/bin/sh
# Measures again the figures of the README's reliability section: every
# fuzz target run for SECONDS (default 300, all side by side), then the
# fault-injection suite (tests/upload/faults_test.cc) run end to end with
# the real binary, archivers and scanner, each case's time and peak memory
# recorded. Prints the tables as the README shows them; the raw figures
# stay in build/reliability/. The status is non-zero when a fuzz target
# found something or a case did not hold.
#   sh scripts/reliability.sh [SECONDS]
set -e
cd "$(dirname "$0")/.."
secs=${1:-300}
jobs=$(nproc 2>/dev/null || echo 2)
sh scripts/deps.sh
out=build/reliability
mkdir -p "$out"
status=0

sh scripts/fuzz.sh "$secs" > "$out/fuzz.txt" || status=1

cmake -S . -B build/plain >/dev/null
cmake --build build/plain -j "$jobs" --target faults_test kelvra showargs >/dev/null
rm -f "$out/faults.tsv"
figures=$(pwd)/$out/faults.tsv
(cd build/plain && KELVRA_FIGURES="$figures" ctest -j "$jobs" -R '^cases/faults\.' > "../../$out/faults.log" 2>&1) || status=1
skipped=$(grep -c '(Skipped)' "$out/faults.log" || true)

echo "Fuzzing, $secs seconds per target, all targets side by side on $jobs cores:"
echo
echo "| fuzz target | executions | corpus entries | findings |"
echo "|---|---:|---:|---:|"
awk 'NR > 1 { if ($2 == "FINDING") print "| " $1 " | | | 1 |"; else print "| " $1 " | " $2 " | " $3 " | 0 |" }' "$out/fuzz.txt"
echo
echo "Faults injected, one end-to-end run each (peak memory: the largest process of the run):"
echo
echo "| fault | verdict | checks | seconds | peak memory (MiB) | work directory peak (MiB) |"
echo "|---|---|---|---:|---:|---:|"
awk -F '\t' '$1 == "fault" { printf "| %s | %s | %s | %.2f | %.1f | %.1f |\n", $2, $3, $4, $5, $6 / 1024, $7 }' "$figures" | sort
echo
echo "Hostile inputs, one end-to-end run each:"
echo
echo "| input | tried | checks held | verdicts | slowest (s) | largest peak memory (MiB) |"
echo "|---|---:|---:|---|---:|---:|"
awk -F '\t' '$1 != "fault" {
    n[$1]++; if ($4 == "held") ok[$1]++
    v[$1 SUBSEP $3]++; if ($5 > slow[$1]) slow[$1] = $5; if ($6 > mem[$1]) mem[$1] = $6
  }
  END {
    for (k in n) {
      verdicts = ""
      for (kv in v) { split(kv, p, SUBSEP); if (p[1] == k) verdicts = verdicts (verdicts == "" ? "" : ", ") p[2] " " v[kv] }
      printf "| %s | %d | %d | %s | %.2f | %.1f |\n", k, n[k], ok[k], verdicts, slow[k], mem[k] / 1024
    }
  }' "$figures" | sort
echo
awk -F '\t' -v skipped="$skipped" '
  { if ($1 == "fault") { f++; if ($4 == "held") fh++ } else { h++; if ($4 == "held") hh++ } }
  END {
    printf "Faults injected: %d, survived: %d (cases skipped on this machine: %d).\n", f, fh, skipped
    printf "Hostile inputs tried: %d, handled: %d.\n", h, hh
    printf "Cases with a broken check (an upload lost, a file changed outside the board, no end in srun/sout): %d.\n", (f - fh) + (h - hh)
  }' "$figures"
exit $status
