#!/usr/bin/env bash
# Runs every suite: the C++ tests in the sanitizer build, the tests that start
# the program also against the release build, the fuzz targets (linked by the
# sanitizer build) for a short fixed time, and the page's unit and browser tests.
# Every suite runs even when an earlier one failed; the exit code tells.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
# The C++ tests mostly wait for their peers (windows, cupsd, the keyring, the
# fakes): twice as many as there are cores keeps the cores busy.
ctest_jobs=${CTEST_JOBS:-$((jobs * 2))}
passed=0; failed=0; suites=0; failed_suites=(); failed_tests=()
# Why each failed test failed; scripts/test.sh names the file and shows it last, where CI's excerpt of the end reaches it.
why=${PELVAROK_WHY:-$(mktemp)}

count_ctest() { # adds ctest's own totals from its log
  local log=$1 line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1)
  if [ -n "$line" ]; then
    total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    bad=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
    passed=$((passed + total - bad)); failed=$((failed + bad))
  fi
  # The names of failed tests are repeated in the summary: CI shows only the end.
  local t
  while IFS= read -r t; do failed_tests+=("$2:$t"); done < <(
    sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' | sed -E 's/^[[:space:]]+//')
  # So is why they failed: each failed test's first assertions, shortened (its whole output is above).
  awk -v suite="$2" '
    / Test +#[0-9]+: / { name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ \.+.*/, "", name)
                         bad = ($0 ~ /(Failed|Timeout|Exception|Not Run)/); shown = 0; after = 0; next }
    !bad || shown >= 8 { next }
    /: Failure$/ || /script_error/ || /ERROR: AddressSanitizer|runtime error:/ { after = 4 }
    after > 0 { printf "why: %s:%s: %s\n", suite, name, substr($0, 1, 300); shown++; after-- }
  ' "$log" >> "$why"
}

# Each suite's wall time, for the table at the end (and for scripts/test.sh's, when it runs this).
times=${PELVAROK_PHASE_TIMES:-$(mktemp)}
run_started=$SECONDS
took() { # name, seconds
  echo "--- $1: $2 s"
  printf '%s\t%s\n' "$2" "$1" >> "$times"
}

suite() { # name, command...
  local name=$1; shift
  suites=$((suites + 1))
  echo "=== $name"
  local log; log=$(mktemp)
  local started=$SECONDS
  if "$@" 2>&1 | tee "$log"; then :; else failed_suites+=("$name"); fi
  # A fuzz target's suite only shows its output: the targets' time is the one above.
  case "$name" in fuzz*) ;; *) took "$name" $((SECONDS - started)) ;; esac
  case "$name" in ctest*) count_ctest "$log" "$name" ;; esac
  # A failed browser case: its name and the first lines of its error.
  awk -v suite="$name" '/^FAIL / { after = 4 } after > 0 { printf "why: %s: %s\n", suite, substr($0, 1, 300); after-- }' \
    "$log" >> "$why"
  rm -f "$log"
}

# A suite that runs beside the next ones: its output is kept and shown, with
# its own wall time, by finish_beside.
beside_dir=$(mktemp -d)
start_beside() { # name, command...
  local name=$1; shift
  local f; f="$beside_dir/$(echo "$name" | tr -c 'A-Za-z0-9' _)"
  echo "=== $name: runs beside the suites below; its output follows them"
  ( started=$SECONDS; "$@" > "$f.log" 2>&1; echo $? > "$f.rc"; echo $((SECONDS - started)) > "$f.s" ) &
  echo $! > "$f.pid"
}
finish_beside() { # name
  local name=$1 f; f="$beside_dir/$(echo "$name" | tr -c 'A-Za-z0-9' _)"
  wait "$(cat "$f.pid")"
  suites=$((suites + 1))
  echo "=== $name (ran beside the suites above)"
  cat "$f.log"
  [ "$(cat "$f.rc" 2>/dev/null || echo 1)" -eq 0 ] || failed_suites+=("$name")
  took "$name" "$(cat "$f.s" 2>/dev/null || echo 0)"
  case "$name" in ctest*) count_ctest "$f.log" "$name" ;; esac
}

# The layers of src/ point one way (src/README.md).
suite "include graph" bash scripts/include-graph.sh

# The tests that start the program run twice, with the test executables of the sanitizer build:
# - every one against the sanitizer-built program (label program): the program's memory-lifetime
#   faults and undefined behaviour on every path the tests drive, as the unit tests find the core's;
# - against the release program (gcc, optimised, the one shipped), only those of label release
#   (CMakeLists.txt, release_run_tests): what shows only in the shipped build, not the paths again.
#   The start (startup_itest: the compiled-in page, the pinned key, the data folder, a broken
#   store's notice, no core dumps), a working day through every screen (in Uzbek; the Russian day
#   runs the same program code), the window on a small screen and its sign-in faces, answers that
#   come late to a window at full speed, and a scanner's 40 ms burst reaching the cart: the
#   optimiser's and the link's faults, reads of uninitialised memory ASan does not see, and the
#   timing of a program running at full speed, which the sanitizers slow several times.
release_program() {
  if [ ! -x build/pelvarok-desktop ]; then echo "build/pelvarok-desktop was not built (make build-program)"; return 1; fi
  PELVAROK_PROGRAM_UNDER_TEST="$root/build/pelvarok-desktop" PELVAROK_ARTEFACTS_DIR="$root/build/artefacts" \
    ctest --test-dir build-asan -L release --output-on-failure -j "$ctest_jobs"
}
# The two runs share nothing but the test executables: the release program's
# run goes on beside the sanitizer build's, as both mostly wait for their windows
# and peers. The working day's pictures of each go to its own build folder.
start_beside "ctest (program, RelWithDebInfo)" release_program
suite "ctest (ASan+UBSan)" ctest --test-dir build-asan --output-on-failure -j "$ctest_jobs"
finish_beside "ctest (program, RelWithDebInfo)"

# A fuzz target runs for a fixed time on one core: as many run at once as there are
# cores, each with its own output, shown as its own suite once it ended.
fuzz_one() { # target binary, its output file; leaves the target's exit code in the file's .rc
  local f=$1 out=$2 work rc
  # libFuzzer writes new inputs into its corpus: work on a copy, never the repo.
  work=$(mktemp -d)
  [ -d "fuzz/corpus/$(basename "$f")" ] && cp -r "fuzz/corpus/$(basename "$f")/." "$work/"
  "$f" -max_total_time="${FUZZ_SECONDS:-20}" -rss_limit_mb=2048 -artifact_prefix="$work/" "$work" > "$out" 2>&1
  rc=$?
  rm -rf "$work"
  echo "$rc" > "$out.rc"
}
if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  fuzz_out=$(mktemp -d)
  fuzz_started=$SECONDS
  names=()
  for src in fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp); f=build-asan/$name
    if [ ! -x "$f" ]; then
      suites=$((suites + 1)); echo "=== fuzz $name"; echo "$f was not built (the sanitizer build needs clang)"
      failed_suites+=("fuzz $name"); continue
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    fuzz_one "$f" "$fuzz_out/$name" & names+=("$name")
  done
  wait
  took "fuzz (the targets side by side)" $((SECONDS - fuzz_started))
  for name in "${names[@]}"; do
    suite "fuzz $name" bash -c 'cat "$1"; exit "$(cat "$1.rc" 2>/dev/null || echo 1)"' _ "$fuzz_out/$name"
  done
  rm -rf "$fuzz_out"
fi

if [ -f web/package.json ]; then
  # The page's folders point one way and hold no import cycle (web/README.md).
  suite "web import directions" node web/scripts/check-imports.mjs
  suite "web unit tests" npm --prefix web test
  if grep -q '"test:browser"' web/package.json; then
    suite "web browser tests" npm --prefix web run test:browser
  fi
fi

rm -rf "$beside_dir"
if [ -z "${PELVAROK_PHASE_TIMES:-}" ]; then
  echo
  echo "suite times (wall; a suite that ran beside others overlaps them):"
  while IFS=$'\t' read -r t name; do printf '%6d s  %s\n' "$t" "$name"; done < "$times"
  echo "all suites: $((SECONDS - run_started)) s"
  rm -f "$times"
fi

echo
echo "native: $passed passed, $failed failed"
if [ ${#failed_suites[@]} -gt 0 ]; then
  echo "failed suites: ${failed_suites[*]}"
  for t in "${failed_tests[@]}"; do echo "failed test: $t"; done
  [ -n "${PELVAROK_WHY:-}" ] || { cat "$why"; rm -f "$why"; }
  echo "suites: $((suites - ${#failed_suites[@]})) passed, ${#failed_suites[@]} failed"
  exit 1
fi
[ -n "${PELVAROK_WHY:-}" ] || rm -f "$why"
echo "suites: $suites passed, 0 failed"
