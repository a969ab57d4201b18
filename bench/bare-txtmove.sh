#!/bin/sh
# A text upload moved by its extension's rule, as a sysop's script would do
# it: the scan (as bare-txt.sh), then the move into the rule's directory.
# Carrying its line of descript.ion along is Kelvra's own work.
#   bare-txtmove.sh ROOT NODE UPLOAD [DATABASE]   (as bare-zip.sh)
r=$1 n=$2 a=$3 db=${4:-$1/eicar.hdb}
/usr/bin/clamscan -i -r --max-dir-recursion=1000 --follow-dir-symlinks=0 \
  --follow-file-symlinks=0 --alert-exceeds-max=yes --max-files=100000 --max-filesize=512M \
  --max-scansize=1024M -d "$db" "$a" > /dev/null
mv "$a" "$r/files/text/"
