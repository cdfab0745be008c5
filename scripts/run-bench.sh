#!/usr/bin/env bash
# Runs every benchmark of the given build; each reports its own ratios.
set -euo pipefail
build=${1:-build}
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  echo "=== $(basename "$b")"
  "$b"
done
# The page's benches drive the built page (web/dist) in Debian's chromium.
for b in web/bench/*.bench.mjs; do
  [ -f "$b" ] && [ -f web/dist/index.html ] || continue
  echo "=== $(basename "$b" .mjs)"
  node "$b"
done
