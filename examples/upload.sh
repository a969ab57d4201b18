#!/bin/sh
# How a board's upload script hands one uploaded file to Kelvra and waits
# for its verdict. Called with the node, the file's name in the upload
# directory, the caller's name and the caller's description of the file;
# change the paths to your board's.
node=$1
file=$2
user=$3
desc=$4
work=/srv/bbbs/work
updir=/srv/bbbs/upload
sconf=/etc/kelvra/board.sconf

# The caller's description goes into the upload directory's descript.ion.
# Kelvra rewrites that file while it moves uploads in and out, holding an
# flock on the directory; take the same lock around the append, or a line
# written meanwhile can be lost when several nodes upload at once.
# A line's name ends at its first blank: a name with a blank (or a line
# end) gets no line, which would describe another file; nor does the
# description file itself. A line end in the description would start a
# line of its own, and an end-of-file mark (Ctrl-Z) would hide every line
# after it from the board's readers: each becomes a blank.
case "$file" in
  *[[:space:]]* | [Dd][Ee][Ss][Cc][Rr][Ii][Pp][Tt].[Ii][Oo][Nn]) desc= ;;
esac
desc=$(printf '%s' "$desc" | tr '\r\n\032' '   ')
if [ -n "$desc" ]; then
  flock "$updir" sh -c 'printf "%s %s\r\n" "$1" "$2" >> "$3/descript.ion"' sh "$file" "$desc" "$updir"
fi

# Line 1 the caller's name, line 2 "1" when the caller wants progress node
# messages. The script may rewrite line 2 while Kelvra works.
printf '%s\r\n1\r\n' "$user" > "$work/sin$node"

# Mark the run as started before Kelvra does, so the wait below never
# reads the "-" the last run left.
printf 'run\r\n' > "$work/srun$node"
# Its problem lines (a configuration error, a crash) also go to standard
# error, which stays with the board's log.
kelvra "$node" "$file" "sconf=$sconf" > /dev/null &
pid=$!

line() { sed -n "$1p" "$2" 2>/dev/null | tr -d '\r'; }

# Kelvra writes "-" into srun when it has finished, after an error or a
# crash too. Where it cannot (no configuration, no work directory) it
# ends all the same: the wait stops with it.
while [ "$(line 1 "$work/srun$node")" != "-" ] && kill -0 "$pid" 2>/dev/null; do
  progress=$(line 1 "$work/sout$node")
  [ -n "$progress" ] && echo "$progress"   # checking... extracting... scanning...
  sleep 1
done
wait "$pid"
code=$?   # 0 a verdict, 1 a configuration error, 2 a crash, 42 a bad call

status=$(line 1 "$work/sout$node")   # ok, or crash
verdict=$(line 2 "$work/sout$node")  # noarch, corrupt, virus, dupe, later, nofiles, or the user's name
[ "$code" -eq 0 ] || status=crash
# A file Kelvra refused (such as one named DESCRIPT.ION), or one it could
# not move, stays where it was uploaded.
if [ -e "$updir/$file" ]; then aside="left for the SysOp"; else aside="moved aside"; fi
case "$status:$verdict" in
  ok:noarch)  echo "Unknown file type: $aside." ;;
  ok:corrupt) echo "Damaged archive: $aside." ;;
  ok:virus)   echo "A virus: the SysOp has been told." ;;
  ok:dupe)    echo "Already on this board: $(line 3 "$work/sout$node")" ;;
  # Not the file's fault (the scanner does not answer, the disk is full):
  # it stays where it was uploaded, waits in the hold queue, and the
  # answer daemon checks it every laterretry= minutes.
  ok:later)   echo "Your upload could not be checked now; it waits and will be checked soon." ;;
  ok:nofiles) echo "No files to check." ;;
  ok:*)       echo "Upload passed: $(line 3 "$work/sout$node")" ;;
  *)          echo "The check failed; the SysOp will look at the file." ;;
esac
