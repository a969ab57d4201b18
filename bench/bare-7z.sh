#!/bin/sh
# The commands Kelvra runs for a 7z upload with the example configuration
# (from an execve trace), run by hand on the upload itself: test, unpack,
# scan, add the board's file, test again. Only those
# commands: Kelvra's own work (its working copy, result files,
# descriptions, making and emptying the unpack directory) is not here, so
# the harness gives the script an empty ROOT/work/NODE and clears it
# afterwards, outside the time.
#   bare-7z.sh ROOT NODE UPLOAD   (the board's root, the node, the upload's path)
r=$1 n=$2 a=$3
cd "$(dirname "$a")" || exit 1
7z t -bso0 -bsp0 "$a" > /dev/null || exit 1
cd "$r/work/$n" || exit 1
7z x -y -aoa -bso0 -bsp0 "$a" > /dev/null
/usr/bin/clamscan --no-summary -i -r --max-dir-recursion=1000 --follow-dir-symlinks=0 \
  --follow-file-symlinks=0 --alert-exceeds-max=yes -d "$r/eicar.hdb" "$r/work/$n" > /dev/null
cd "$(dirname "$a")" || exit 1
7z a -bso0 "$a" "$r/kelvra/BBS-INFO.TXT" > /dev/null
7z t -bso0 -bsp0 "$a" > /dev/null
