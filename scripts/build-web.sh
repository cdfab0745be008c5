#!/usr/bin/env bash
# Builds the page into web/dist, unless dist was built from exactly the files
# the page is made of now (a re-run of `make test` then skips the build, and the
# C++ builds see unchanged files).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/web"
if [ ! -f package.json ]; then mkdir -p dist; exit 0; fi

inputs() { # one hash of every file the build reads, and of the node that runs it
  { node --version
    find . \( -path ./node_modules -o -path ./dist -o -path ./tests -o -path ./test-results \) -prune \
      -o -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum
  } | sha256sum | cut -d' ' -f1
}
stamp=node_modules/.dist-inputs
now=$(inputs)
if [ -f dist/index.html ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$now" ]; then
  echo "web: dist is up to date"
  exit 0
fi
rm -f "$stamp"
npm run build
echo "$now" > "$stamp"
