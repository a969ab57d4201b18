#!/bin/sh
# Builds Kelvra, sets up a demo board in a scratch directory with buildcfg
# and checks three uploads through the real pipeline: a clean ZIP, a ZIP
# holding the EICAR test file and a damaged ZIP.
set -e
cd "$(dirname "$0")/.."
top=$(pwd)
sh scripts/deps.sh
cmake -S . -B build/plain >/dev/null
cmake --build build/plain -j "$(nproc 2>/dev/null || echo 2)" --target kelvra >/dev/null
kelvra="$top/build/plain/kelvra"

board=$(mktemp -d /tmp/kelvra-demo-XXXXXX)
echo "Demo board: $board"
mkdir -p "$board/kelvra"

# The example configuration, moved to the scratch board. ClamAV runs with a
# one-line database that knows only the EICAR test file.
printf '44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test-Signature\n' > "$board/eicar.hdb"
sed -e "s#/srv/bbbs#$board#g" \
    -e "/^vcmdline=/s#\"%f\"\$#-d $board/eicar.hdb \"%f\"#" \
    examples/board.sconf > "$board/sconf"
printf 'Checked on the demo board.\r\n' > "$board/kelvra/BBS-INFO.TXT"

echo
echo "== buildcfg"
(cd "$board" && "$kelvra" 1 - buildcfg sconf=sconf)

# A stand-in for the board's letter-posting tool: it records each letter.
cat > "$board/bbs/msgpost" <<POST
#!/bin/sh
echo "letter to \$2 in area \$1: \$3" >> "$board/letters.log"
POST
chmod +x "$board/bbs/msgpost"
printf 'Demo User\r\n1\r\n' > "$board/work/sin1"

work=$(mktemp -d)
printf 'Hello from the demo.\r\n' > "$work/readme.txt"
printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' > "$work/eicar.com"
head -c 6000 /dev/zero | tr '\0' 'k' > "$work/big.txt"
(cd "$work" && zip -q -X "$board/upload/clean.zip" readme.txt)
(cd "$work" && zip -q -X "$board/upload/eicar.zip" eicar.com)
(cd "$work" && zip -q -X -0 "$board/upload/damaged.zip" big.txt)
printf 'XXXXXXXX' | dd of="$board/upload/damaged.zip" bs=1 seek=3000 conv=notrunc 2>/dev/null
rm -rf "$work"

for upload in clean.zip eicar.zip damaged.zip; do
  echo
  echo "== upload $upload"
  (cd "$board" && "$kelvra" 1 "$upload" sconf=sconf) | sed 's/^/   | /'
  echo "   sout1:"
  sed 's/\r$//; s/^/     /' "$board/work/sout1"
  echo "   srun1: $(sed 's/\r$//' "$board/work/srun1")"
  echo "   file is now: $(cd "$board" && find . -name "$upload" -not -path './work/*')"
done
if [ -f "$board/letters.log" ]; then
  echo
  echo "== letters handed to the posting tool"
  sed 's/^/   /' "$board/letters.log"
fi
echo
echo "The demo board stays in $board for a look around."
