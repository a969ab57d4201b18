#!/bin/sh
# Finds cycles among the files of src/: a file and its header are one
# unit (run/nodelock.cc and run/nodelock.h are run/nodelock), and a unit
# that includes "x/y.h" uses the unit x/y. Prints every cycle found and
# ends with status 1; with none, prints nothing and ends with 0.
# Usage: includecycles.sh [src directory]
src=${1:-$(dirname "$0")/../src}
cd "$src" || exit 2
find . -name '*.h' -o -name '*.cc' | sed 's|^\./||' | sort | while read -r f; do
  unit=${f%.*}
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)\.h".*/\1/p' "$f" |
    while read -r dep; do
      [ "$dep" != "$unit" ] && [ -f "$dep.h" ] && echo "$unit $dep"
    done
done | sort -u | awk '
  { edges[$1] = edges[$1] " " $2; units[$1] = 1; units[$2] = 1 }
  # Depth first: state 1 while a unit is on the path, 2 once it is done.
  function visit(u,   n, i, next_, list) {
    state[u] = 1; path[++depth] = u
    n = split(edges[u], list, " ")
    for (i = 1; i <= n; i++) {
      next_ = list[i]
      if (state[next_] == 1) report(next_)
      else if (state[next_] == 0) visit(next_)
    }
    depth--; state[u] = 2
  }
  function report(start,   i, line) {
    for (i = depth; i > 0 && path[i] != start; i--) ;
    line = path[i]
    for (i++; i <= depth; i++) line = line " -> " path[i]
    print "include cycle: " line " -> " start
    found = 1
  }
  END {
    for (u in units) if (state[u] == 0) visit(u)
    exit found
  }'
