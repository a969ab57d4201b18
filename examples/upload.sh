#!/bin/sh
# How a board's upload script hands one uploaded file to Kelvra and waits
# for its verdict. Called with the node, the file's name in the upload
# directory and the caller's name; change the paths to your board's.
node=$1
file=$2
user=$3
work=/srv/bbbs/work
sconf=/etc/kelvra/board.sconf

# Line 1 the caller's name, line 2 "1" when the caller wants progress node
# messages. The script may rewrite line 2 while Kelvra works.
printf '%s\r\n1\r\n' "$user" > "$work/sin$node"

# Mark the run as started before Kelvra does, so the wait below never
# reads the "-" the last run left.
printf 'run\r\n' > "$work/srun$node"
kelvra "$node" "$file" "sconf=$sconf" > /dev/null 2>&1 &

line() { sed -n "$1p" "$2" 2>/dev/null | tr -d '\r'; }

# Kelvra writes "-" into srun when it has finished, after a crash too.
while [ "$(line 1 "$work/srun$node")" != "-" ]; do
  progress=$(line 1 "$work/sout$node")
  [ -n "$progress" ] && echo "$progress"   # checking... extracting... scanning...
  sleep 1
done
wait

status=$(line 1 "$work/sout$node")   # ok, or crash
verdict=$(line 2 "$work/sout$node")  # noarch, corrupt, virus, dupe, or the user's name
case "$status:$verdict" in
  ok:noarch)  echo "Unknown file type: moved aside." ;;
  ok:corrupt) echo "Damaged archive: moved aside." ;;
  ok:virus)   echo "A virus: the SysOp has been told." ;;
  ok:dupe)    echo "Already on this board: $(line 3 "$work/sout$node")" ;;
  ok:*)       echo "Upload passed: $(line 3 "$work/sout$node")" ;;
  *)          echo "The check failed; the SysOp will look at the file." ;;
esac
