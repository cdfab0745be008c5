#!/usr/bin/env bash
# Runs every benchmark of the given build; each reports its own ratios.
set -euo pipefail
build=${1:-build}
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  echo "=== $(basename "$b")"
  "$b"
done
