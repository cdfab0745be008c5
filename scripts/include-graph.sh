#!/usr/bin/env bash
# Prints which folder of src/ includes headers of which other folder ("top" is
# src/ itself), with the number of includes, and fails when a folder includes
# one listed after it in the layer order of src/README.md.
set -euo pipefail
cd "$(dirname "$0")/../src"
order=(records json offline remote fiscal shell update sync commands)
rank() { local i; for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }

edges=$(for f in $(find . -name '*.cpp' -o -name '*.hpp'); do
  from=$(dirname "$f" | sed 's|^\./||; s|^\.$|top|')
  grep -ho '^#include "[^"]*"' "$f" | sed 's/#include "//; s/"$//' | while read -r inc; do
    if [[ "$inc" == */* ]]; then to=${inc%%/*}; else to=top; fi
    if [ "$from" != "$to" ] && { [ -d "$to" ] || [ "$to" = top ]; }; then echo "$from $to"; fi
  done
done | sort | uniq -c)

echo "$edges" | awk '{a[$2]=a[$2] sprintf(" %s(%d)",$3,$1)} END{for(k in a) print k ":" a[k]}' | sort
status=0
while read -r _ from to; do
  if [ "$from" = top ] || [ "$to" = top ]; then continue; fi
  if [ "$(rank "$to")" -gt "$(rank "$from")" ]; then
    echo "layer fault: $from/ includes $to/, a folder above it" >&2
    status=1
  fi
done <<< "$edges"
exit $status
