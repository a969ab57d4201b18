#!/bin/sh
# The commands Kelvra runs for an ARJ upload with the example configuration
# (from an execve trace), run by hand on the upload itself: test, unpack,
# scan, add the board's file, set the comment, test again. Only those
# commands: Kelvra's own work (its working copy, result files,
# descriptions, making and emptying the unpack directory) is not here, so
# the harness gives the script an empty ROOT/work/NODE and clears it
# afterwards, outside the time.
#   bare-arj.sh ROOT NODE UPLOAD   (the board's root, the node, the upload's path)
r=$1 n=$2 a=$3
cd "$(dirname "$a")" || exit 1
arj t "$a" -y > /dev/null || exit 1
cd "$r/work/$n" || exit 1
arj x -y "$a" > /dev/null
/usr/bin/clamscan --no-summary -i -r --max-dir-recursion=1000 --follow-dir-symlinks=0 \
  --follow-file-symlinks=0 --alert-exceeds-max=yes -d "$r/eicar.hdb" "$r/work/$n" > /dev/null
cd "$(dirname "$a")" || exit 1
arj a -y -e "$a" "$r/kelvra/BBS-INFO.TXT" > /dev/null
arj c "$a" -y -z"$r/work/comm-$n" > /dev/null
arj t "$a" -y > /dev/null
