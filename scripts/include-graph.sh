#!/usr/bin/env bash
# Prints which layer of src/ includes headers of which other layer, with the
# number of includes, and fails when a file includes a header of a layer above
# its own. A file's layer is its folder; the order of the folders, lowest
# first, is written once in src/README.md (the line "Layers, lowest first:").
# At the top of src/ stand only the entry files (main.cpp, startup.*), which
# may include every folder; any other file there fails the check, as does a
# folder the order does not name.
#
# Before it checks src/ it checks itself on two tiny trees that must fail: a
# file at the top that is not an entry, and a folder including one above it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# check SRC_DIR: prints the edges and faults of that tree; fails on a fault.
check() {
  local src=$1 order_line
  order_line=$(grep -m1 '^Layers, lowest first:' "$src/README.md" || true)
  if [ -z "$order_line" ]; then echo "no line 'Layers, lowest first:' in $src/README.md" >&2; return 1; fi
  local -a order
  read -r -a order <<< "$(echo "${order_line#*:}" | tr -d '`.,')"
  (
    cd "$src"
    rank() { local i; for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }
    is_entry() { case "$1" in main.cpp|startup.cpp|startup.hpp) return 0 ;; *) return 1 ;; esac; }
    # The layer of a path under src/: its folder, or "start" for an entry file.
    layer() { if [[ "$1" == */* ]]; then echo "${1%%/*}"; else echo start; fi; }
    faults=0
    while read -r f; do
      if [[ "$f" != */* ]] && ! is_entry "$f"; then
        echo "layer fault: $f stands at the top of src/; only main.cpp and startup.* may: put it in the folder of its layer" >&2
        faults=1
      fi
    done < <(find . -name '*.cpp' -o -name '*.hpp' | sed 's|^\./||' | sort)
    for d in $(find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||' | sort); do
      if [ "$(rank "$d")" -lt 0 ]; then
        echo "layer fault: src/$d/ is not in the order of src/README.md" >&2
        faults=1
      fi
    done
    edges=$(find . -name '*.cpp' -o -name '*.hpp' | sed 's|^\./||' | sort | while read -r f; do
      from=$(layer "$f")
      { grep -ho '^#include "[^"]*"' "$f" || true; } | sed 's/#include "//; s/"$//' | while read -r inc; do
        [ -e "$inc" ] || continue
        to=$(layer "$inc")
        [ "$from" = "$to" ] && continue
        if [ "$from" != start ] && { [ "$to" = start ] || [ "$(rank "$to")" -gt "$(rank "$from")" ]; }; then
          echo "layer fault: $f ($from) includes $inc ($to), a layer above it" >&2
          echo "$from FAULT"
        else
          echo "$from $to"
        fi
      done
    done | sort | uniq -c)
    [ -n "$edges" ] && echo "$edges" | awk '$3 != "FAULT" {a[$2]=a[$2] sprintf(" %s(%d)",$3,$1)} END{for(k in a) print k ":" a[k]}' | sort
    if grep -q FAULT <<< "$edges"; then faults=1; fi
    exit "$faults"
  )
}

# The check must refuse what it is there to refuse.
self_check() {
  local t; t=$(mktemp -d)
  trap 'rm -rf "$t"' RETURN
  make_tree() { # a tree of two layers, low below high
    rm -rf "$t/src"; mkdir -p "$t/src/low" "$t/src/high"
    echo 'Layers, lowest first: `low`, `high`.' > "$t/src/README.md"
    echo '#include "low/a.hpp"' > "$t/src/high/b.hpp"
    : > "$t/src/low/a.hpp"
    echo '#include "high/b.hpp"' > "$t/src/main.cpp"
  }
  make_tree
  if ! check "$t/src" > /dev/null 2>&1; then echo "self-check: a sound tree was refused" >&2; return 1; fi
  make_tree; : > "$t/src/helper.hpp"
  if check "$t/src" > /dev/null 2>&1; then echo "self-check: a file at the top of src/ passed" >&2; return 1; fi
  make_tree; echo '#include "high/b.hpp"' > "$t/src/low/a.hpp"
  if check "$t/src" > /dev/null 2>&1; then echo "self-check: a folder including one above it passed" >&2; return 1; fi
  make_tree; mkdir -p "$t/src/stray"; : > "$t/src/stray/c.hpp"
  if check "$t/src" > /dev/null 2>&1; then echo "self-check: a folder outside the order passed" >&2; return 1; fi
  make_tree; echo '#include "startup.hpp"' > "$t/src/low/a.hpp"; : > "$t/src/startup.hpp"
  if check "$t/src" > /dev/null 2>&1; then echo "self-check: a folder including the entry passed" >&2; return 1; fi
  return 0
}

self_check
check "${1:-$here/../src}"
