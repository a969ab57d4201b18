#!/bin/sh
# Runs every sample of an archive corpus through the example configuration,
# as a board would: a temporary board made by buildcfg from
# examples/board.sconf, the real archivers and clamscan with a test
# signature database, several nodes at once. Prints a markdown table of the
# samples' classes against the verdicts, and the samples whose verdict does
# not fit their class, each with the cause where the run shows it.
#
#   sh scripts/corpus.sh [CORPUS] [NODES]
#
# CORPUS holds classes.tsv (file, source, format, class, how the class was
# decided) and samples/; by default ../shared/corpus beside the checkout.
# NODES runs that many uploads at once (default: the number of cores, at
# most 16). KELVRA names the binary (default build/plain/kelvra, built when
# missing); KEEP=1 keeps the board, whose results.tsv has every sample's
# verdict and whose logs/ has what each run printed.
#
# A sample that is damaged, encrypted, partial or unsupported never passes
# unless the scanner saw all of its bytes; a sound one passes unless a name
# in it cannot exist on Linux. Control samples (formats the example does
# not configure) are counted, not judged.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$top/../shared/corpus}
nodes=${2:-$(nproc 2>/dev/null || echo 4)}
[ "$nodes" -gt 16 ] && nodes=16
kelvra=${KELVRA:-$top/build/plain/kelvra}
if [ ! -f "$corpus/classes.tsv" ] || [ ! -d "$corpus/samples" ]; then
  echo "corpus.sh: $corpus holds no classes.tsv and samples/" >&2
  exit 2
fi
corpus=$(cd "$corpus" && pwd)
if [ ! -x "$kelvra" ]; then
  cmake -S "$top" -B "$top/build/plain" >/dev/null
  cmake --build "$top/build/plain" -j "$nodes" --target kelvra >/dev/null
fi

board=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-corpus-XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$board"' EXIT INT TERM

# The example as a sysop installs it, under the board's root, with a
# database that knows the EICAR file and a posting tool that keeps letters.
printf '%s\n' '44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test-Signature' > "$board/eicar.hdb"
sed -e "s|/srv/bbbs|$board|g" -e "s|^nodes=.*|nodes=$nodes|" \
  -e "s|^verdictlog=.*|verdictlog=$board/verdicts.log|" \
  -e "s| \"%f\"\$| -d $board/eicar.hdb \"%f\"|" "$top/examples/board.sconf" > "$board/sconf"
mkdir -p "$board/bbs" "$board/kelvra" "$board/logs"
printf '#!/bin/sh\nexit 0\n' > "$board/bbs/msgpost"
chmod 755 "$board/bbs/msgpost"
printf 'Checked on our board.\r\n' > "$board/kelvra/BBS-INFO.TXT"
"$kelvra" 1 - buildcfg "sconf=$board/sconf" > "$board/logs/buildcfg" 2>&1

# One node: the samples whose line number falls to it, one after the other.
runnode() { # node
  n=$1
  tail -n +2 "$corpus/classes.tsv" | awk -F'\t' -v n="$n" -v all="$nodes" '(NR - 1) % all == n - 1 { print $1 }' |
    while IFS= read -r name; do
      cp "$corpus/samples/$name" "$board/upload/$name"
      printf 'Corpus Run\r\n0\r\n' > "$board/work/sin$n"
      # No verdict of the sample before counts for this one: a run that
      # never started (a binary being rebuilt) leaves none.
      rm -f "$board/work/sout$n"
      timeout 900 "$kelvra" "$n" "$name" --verbose "sconf=$board/sconf" < /dev/null > "$board/logs/$name" 2>&1 || true
      verdict=$(sed -n '2p' "$board/work/sout$n" 2>/dev/null | tr -d '\r')
      case $verdict in
        "Corpus Run") verdict=passed ;;
        "") verdict=none ;;
      esac
      [ "$(sed -n '1p' "$board/work/sout$n" 2>/dev/null | tr -d '\r')" = crash ] && verdict=crash
      printf '%s\t%s\n' "$name" "$verdict" >> "$board/node$n.tsv"
      find "$board/upload" "$board/unknown" "$board/virus" "$board/files" -name "$name*" -exec rm -rf {} + 2>/dev/null || true
    done
}

started=$(date +%s)
i=1
while [ "$i" -le "$nodes" ]; do
  runnode "$i" &
  i=$((i + 1))
done
wait
seconds=$(($(date +%s) - started))
cat "$board"/node*.tsv | LC_ALL=C sort > "$board/verdicts.tsv"

# Why a run gave its verdict, as far as its output tells: the reason it was
# held back, its failed test and what the tool said, what the scanner
# found, or how the archivers ended.
cause() { # name verdict
  log="$board/logs/$1"
  why=$(sed -n 's/.*Held back as corrupt\. //p' "$log" | head -n 1)
  [ -n "$why" ] && { printf '%s' "$why"; return; }
  found=$(sed -n 's/^.*: \(.*\) FOUND$/\1/p' "$log" | sort -u | tr '\n' ' ' | sed 's/ $//')
  [ -n "$found" ] && { printf 'the scanner reported %s' "$found"; return; }
  if grep -q '^Archive corrupted\.$' "$log"; then
    said=$(sed -n '/dbg: Checking file/,/^Archive corrupted\.$/p' "$log" | grep -v '^\*\* \|^Archive corrupted' |
      grep . | tail -n 1 | cut -c1-120)
    printf 'its test failed%s' "${said:+ (\"$said\")}"
    return
  fi
  if grep -q 'dbg: isasciifile' "$log"; then printf 'no signature of the example: judged as text after the scanner passed its bytes'; return; fi
  case $2 in
    passed)
      code=$(sed -n 's/.*the archiver exited with code \([0-9]*\); testing the archive\..*/\1/p' "$log" | head -n 1)
      if [ -n "$code" ]; then printf 'the unpack exited with %s and the archive passed its test' "$code"
      else printf 'its test and unpack ended with 0'; fi ;;
    noarch) printf 'no signature of the example at its start' ;;
    *) grep -v '^\*\* ' "$log" | tail -n 1 ;;
  esac
}

# A name no Linux file system holds: a part over 255 bytes.
longname() { # name
  7z l -slt "$corpus/samples/$1" 2>/dev/null | sed -n 's/^Path = //p' |
    awk -F/ '{ for (i = 1; i <= NF; i++) if (length($i) > 255) { found = 1 } } END { exit !found }'
}

# The table: classes down, verdicts across, in the order a board sees them.
tail -n +2 "$corpus/classes.tsv" | cut -f1,3,4 | LC_ALL=C sort > "$board/classes.tsv"
LC_ALL=C join -t "$(printf '\t')" "$board/verdicts.tsv" "$board/classes.tsv" > "$board/results.tsv" # name, verdict, format, class
total=$(wc -l < "$board/results.tsv")
echo "Corpus run: $total samples, $nodes nodes at once, $seconds s."
echo
awk -F'\t' '
  { n[$4, $2]++; rows[$4]++; cols[$2]++ }
  END {
    nc = split("sound damaged encrypted partial unsupported control", order, " ")
    nv = split("passed virus corrupt noarch converted crash none", vorder, " ")
    line = "| class |"; sep = "|---|"
    for (j = 1; j <= nv; j++) if (cols[vorder[j]]) { line = line " " vorder[j] " |"; sep = sep "---:|" }
    print line " total |"; print sep "---:|"
    for (i = 1; i <= nc; i++) {
      c = order[i]; if (!rows[c]) continue
      line = "| " c " |"
      for (j = 1; j <= nv; j++) if (cols[vorder[j]]) line = line " " (n[c, vorder[j]] + 0) " |"
      print line " " rows[c] " |"
    }
  }' "$board/results.tsv"
echo
echo "Mismatches:"
echo
mismatches=0
while IFS="$(printf '\t')" read -r name verdict format class; do
  case $class in
    sound)
      [ "$verdict" = passed ] && continue
      longname "$name" && continue ;;
    damaged | encrypted | partial | unsupported)
      [ "$verdict" = passed ] || continue ;;
    *) continue ;;
  esac
  mismatches=$((mismatches + 1))
  echo "- \`$name\` ($format, $class): $verdict; $(cause "$name" "$verdict")"
done < "$board/results.tsv"
[ "$mismatches" -gt 0 ] || echo "none"
if awk -F'\t' '$4 == "control" && $2 == "passed" { found = 1 } END { exit !found }' "$board/results.tsv"; then
  echo
  echo "Control samples that passed (formats the example does not configure):"
  echo
  awk -F'\t' '$4 == "control" && $2 == "passed"' "$board/results.tsv" |
    while IFS="$(printf '\t')" read -r name verdict format class; do
      echo "- \`$name\`: $(cause "$name" "$verdict")"
    done
fi
[ "${KEEP:-0}" = 1 ] && echo && echo "The board with results.tsv and logs/: $board"
exit 0
