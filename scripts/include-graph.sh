#!/usr/bin/env bash
# Prints which layer of src/ includes headers of which other layer, with the
# number of includes, and fails when a file includes a header of a layer above
# its own. A file's layer is its folder; the order of the folders, lowest
# first, is written once in src/README.md (the line "Layers, lowest first:").
# At the top of src/ stand only the entry files (main.cpp, startup.*), which
# may include every folder; any other file there fails the check, as does a
# folder the order does not name.
#
# An include is found in every form the compiler takes ("a/b.hpp" from src/ or
# beside the file, "../a/b.hpp", <a/b.hpp> through src/ on the include path,
# "#  include", include_next, import) in every file of src/ whatever its
# ending, and one it cannot read (a macro) fails. No file, here or in tests/,
# fuzz/ and bench/, includes the same header twice. What src/README.md says a
# folder calls ("- `src/name/`: ... Calls `a/`, `b/`.") is what it includes.
#
# Before it checks src/ it checks itself on small trees that must fail, one
# for each fault and each form of include. The reading is scripts/include-graph.awk.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# check DIR [LAYERS]: reads every file of DIR; with LAYERS 1 (the default),
# DIR is a src/ tree whose layers are checked and printed. Fails on a fault.
check() {
  find "$1" -type f | awk -v root="$1" -v layers="${2:-1}" -f "$here/include-graph.awk"
}

# The check must refuse what it is there to refuse. Each case gets a tree of
# its own, written by the shell's builtins: on a busy machine every process
# started costs more than the reading itself.
self_check() {
  local t; t=$(mktemp -d)
  trap 'rm -rf "$t"' RETURN
  mkdir -p "$t"/{0..40}/src/{low,high} "$t"/{0..40}/src/stray "$t/0/tests"
  local case=0 src
  make_tree() { # a tree of two layers, low below high
    case=$((case + 1)); src=$t/$case/src
    echo 'Layers, lowest first: `low`, `high`.' > "$src/README.md"
    printf '#include "low/a.hpp"\n#include <string>\n' > "$src/high/b.hpp"
    printf '#include "../low/a.hpp"\n#include "b.hpp"\n' > "$src/high/b.cpp"
    : > "$src/low/a.hpp"
    echo '#include "high/b.hpp"' > "$src/main.cpp"
  }
  refused() { # what the case shows; passes when the tree is refused
    if check "$src" > /dev/null 2>&1; then echo "self-check: $1 passed" >&2; return 1; fi
  }
  make_tree
  if ! check "$src" > /dev/null 2>&1; then echo "self-check: a sound tree was refused" >&2; return 1; fi
  make_tree; : > "$src/helper.hpp"; refused "a file at the top of src/"
  make_tree; : > "$src/helper.h"; refused "a .h file at the top of src/"
  make_tree; : > "$src/stray/c.hpp"; refused "a folder outside the order"
  make_tree; echo '#include "startup.hpp"' > "$src/low/a.hpp"; : > "$src/startup.hpp"; refused "a folder including the entry"
  # One tree for each form of include by which low/ reaches up into high/.
  local file line
  while IFS='|' read -r file line; do
    make_tree; printf '%s\n' "$line" > "$src/low/$file"
    refused "low/$file with $line"
  done <<'FORMS'
a.hpp|#include "high/b.hpp"
a.hpp|#include "../high/b.hpp"
a.hpp|#include "./../high/b.hpp"
a.hpp|#include "low/../high/b.hpp"
a.hpp|#include <high/b.hpp>
a.hpp|  #include "high/b.hpp"
a.hpp|	#include "high/b.hpp"
a.hpp|# include "high/b.hpp"
a.hpp|  #  include <high/b.hpp>
a.hpp|#include"high/b.hpp"
a.hpp|#include_next <high/b.hpp>
a.hpp|#import "high/b.hpp"
a.hpp|#include HIGH_B
a.h|#include "high/b.hpp"
a.cpp|#include "../high/b.hpp"
a.inc|#include "high/b.hpp"
a.ipp|#include <high/b.hpp>
FORMS
  # The same header twice in a file, by any two spellings, in src/ or in the tests.
  make_tree; printf '#include "low/a.hpp"\n#include "../low/a.hpp"\n' > "$src/high/b.hpp"; refused "a header included twice"
  make_tree; printf '#include <string>\n#include <string>\n' > "$src/high/b.hpp"; refused "a library header included twice"
  printf '#include "support/a.hpp"\n# include "support/a.hpp"\n' > "$t/0/tests/x.cpp"
  if check "$t/0/tests" 0 > /dev/null 2>&1; then echo "self-check: a test file including a header twice passed" >&2; return 1; fi
  # What src/README.md says a folder calls is what it includes.
  make_tree; printf -- '- `src/high/`: the high things. Calls `low/`.\n' >> "$src/README.md"
  if ! check "$src" > /dev/null 2>&1; then echo "self-check: a true word of what a folder calls was refused" >&2; return 1; fi
  make_tree; printf -- '- `src/high/`: the high things.\n  Calls nothing of the other folders.\n' >> "$src/README.md"
  refused "a folder said to call nothing that includes one"
  make_tree; printf -- '- `src/low/`: the low things. Calls `high/`.\n' >> "$src/README.md"
  refused "a folder said to call one it does not include"
  return 0
}

self_check
root=$(cd "$here/.." && pwd)
check "${1:-$root/src}"
# The same header twice is a leftover anywhere, in the tests too.
if [ -z "${1:-}" ]; then
  for d in tests fuzz bench; do [ -d "$root/$d" ] && check "$root/$d" 0; done
fi
