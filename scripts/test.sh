#!/usr/bin/env bash
# `make test`: the set-up, the page build, the two compiles, then every suite
# (scripts/run-tests.sh). Each phase prints its wall time as it ends, and the
# end of the log repeats them all with the total: a slow CI run shows where its
# time went. Every phase after a failed build is skipped, as make would.
# What each program run catches: the sanitizer build's program runs every test
# that starts the program (its memory and undefined-behaviour faults on every
# path); the release program, the one shipped, only the start, a working day,
# the window and the timing-sensitive tests (its optimiser's and link's faults,
# uninitialised reads, full-speed timing): scripts/run-tests.sh names them.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Called from the Makefile: the sub-makes get its variables (JOBS, BUILD, ...) through MAKEFLAGS.
make_cmd=("${MAKE:-make}" --no-print-directory)
started=$SECONDS
times=$(mktemp)
why=$(mktemp)
trap 'rm -f "$times" "$why"' EXIT

phase() { # name, command...
  local name=$1; shift
  echo "=== phase: $name"
  local begun=$SECONDS rc=0
  "$@" || rc=$?
  local took=$((SECONDS - begun))
  echo "--- phase $name: $took s$([ "$rc" -eq 0 ] || echo " (failed)")"
  printf '%s\t%s\n' "$took" "$name" >> "$times"
  return "$rc"
}

summary() {
  echo
  echo "phase times (wall):"
  while IFS=$'\t' read -r s name; do printf '%6d s  %s\n' "$s" "$name"; done < "$times"
  local total=$((SECONDS - started))
  printf 'total: %d s (%d min %02d s)\n' "$total" $((total / 60)) $((total % 60))
}

# -o: a step's prerequisites ran as phases of their own already.
ok=1
phase "set-up (system packages, npm ci)" "${make_cmd[@]}" deps &&
  phase "page build" "${make_cmd[@]}" -o deps web &&
  phase "build: release program (gcc)" "${make_cmd[@]}" -o deps -o web build-program &&
  phase "build: sanitizer build (clang: every C++ test, the fuzz targets)" "${make_cmd[@]}" -o deps -o web build-asan ||
  ok=0
if [ "$ok" -eq 0 ]; then summary; exit 1; fi

# The suites add their own times to the same list.
PELVAROK_PHASE_TIMES=$times PELVAROK_WHY=$why bash scripts/run-tests.sh
rc=$?
summary
cat "$why"
exit "$rc"
