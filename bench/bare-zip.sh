#!/bin/sh
# The commands Kelvra runs for a ZIP upload with the example configuration
# (from an execve trace), run by hand on the upload itself: test, unpack
# (and list), scan, add the board's file, set the comment, test again. Only those
# commands: Kelvra's own work (its working copy, result files,
# descriptions, making and emptying the unpack directory) is not here, so
# the harness gives the script an empty ROOT/work/NODE and clears it
# afterwards, outside the time.
#   bare-zip.sh ROOT NODE UPLOAD [DATABASE]   (the board's root, the node,
#   the upload's path, the scanner's database: ROOT/eicar.hdb by default)
r=$1 n=$2 a=$3 db=${4:-$1/eicar.hdb}
cd "$(dirname "$a")" || exit 1
unzip -tq "$a" > /dev/null || exit 1
cd "$r/work/$n" || exit 1
# The listing Kelvra checks the unpack against runs beside it.
7z l -slt -ba "$a" > /dev/null &
unzip -o -q "$a" > /dev/null
wait
# The unpacked files and the upload itself (Kelvra links it in beside them).
/usr/bin/clamscan -i -r --max-dir-recursion=1000 --follow-dir-symlinks=0 \
  --follow-file-symlinks=0 --alert-exceeds-max=yes --max-files=100000 --max-filesize=512M \
  --max-scansize=1024M -d "$db" "$r/work/$n" "$a" > /dev/null
cd "$(dirname "$a")" || exit 1
zip -q -j "$a" "$r/kelvra/BBS-INFO.TXT" > /dev/null
zip -q -z "$a" < "$r/work/comm-$n" > /dev/null
unzip -tq "$a" > /dev/null
