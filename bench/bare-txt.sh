#!/bin/sh
# The one command Kelvra runs for a plain text upload with the example
# configuration (from an execve trace): the scan of the upload. Moving it
# by its extension and its description are Kelvra's own work.
#   bare-txt.sh ROOT NODE UPLOAD [DATABASE]   (as bare-zip.sh)
r=$1 n=$2 a=$3 db=${4:-$1/eicar.hdb}
/usr/bin/clamscan -i -r --max-dir-recursion=1000 --follow-dir-symlinks=0 \
  --follow-file-symlinks=0 --alert-exceeds-max=yes --max-files=100000 --max-filesize=512M \
  --max-scansize=1024M -d "$db" "$a" > /dev/null
