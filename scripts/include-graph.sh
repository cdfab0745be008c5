#!/usr/bin/env bash
# Prints which layer of src/ includes headers of which other layer, with the
# number of includes, and fails when a file includes a header of a layer
# listed after its own in the order of src/README.md. Every file counts, those
# at the top of src/ too: there "base" are the small shared helpers, "state"
# the application state and the steps on it, "start" the start-up files,
# which may include everything.
set -euo pipefail
cd "$(dirname "$0")/../src"
order=(base records json offline state remote fiscal shell update sync commands start)
state_files=" app_state state_access wake.cpp grant_sign_out owed_removals system_printing "
start_files=" main startup "
rank() { local i; for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }
# The layer of a file named as an include names it (folder/name.ext or name.ext).
layer() {
  local f=$1
  if [[ "$f" == */* ]]; then echo "${f%%/*}"; return; fi
  local stem=${f%.*}
  if [[ "$start_files" == *" $stem "* ]]; then echo start
  elif [[ "$state_files" == *" $f "* || "$state_files" == *" $stem "* ]]; then echo state
  else echo base; fi
}

edges=$(find . -name '*.cpp' -o -name '*.hpp' | sed 's|^\./||' | sort | while read -r f; do
  from=$(layer "$f")
  { grep -ho '^#include "[^"]*"' "$f" || true; } | sed 's/#include "//; s/"$//' | while read -r inc; do
    [ -e "$inc" ] || continue
    to=$(layer "$inc")
    if [ "$(rank "$to")" -gt "$(rank "$from")" ]; then
      echo "layer fault: $f ($from) includes $inc ($to), a layer above it" >&2
      echo "FAULT"
    fi
    if [ "$from" != "$to" ]; then echo "$from $to"; fi
  done
done | sort | uniq -c)

echo "$edges" | awk '$2 != "FAULT" {a[$2]=a[$2] sprintf(" %s(%d)",$3,$1)} END{for(k in a) print k ":" a[k]}' | sort
! grep -q FAULT <<< "$edges"
