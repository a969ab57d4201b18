#!/bin/sh
# bare-zip.sh, then the upload's SHA-256 as a sysop's own duplicate check
# would take it (dupecheck=both; the lookup itself is Kelvra's own work).
#   bare-zipsum.sh ROOT NODE UPLOAD [DATABASE]   (as bare-zip.sh)
. "$(dirname "$0")/bare-zip.sh"
sha256sum "$a" > /dev/null
