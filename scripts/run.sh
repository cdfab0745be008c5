#!/usr/bin/env bash
# Starts the till window. Without a display it stops with a clear message,
# unless PELVAROK_XVFB=1 asks for a virtual one (useful on a server or in CI).
set -euo pipefail
program=$1; shift || true
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if [ "${PELVAROK_XVFB:-}" = "1" ]; then
    exec xvfb-run -a dbus-run-session -- "$program" "$@"
  fi
  echo "make run: no display found (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
  echo "Run it on the till's desktop, or use 'PELVAROK_XVFB=1 make run' for a virtual display." >&2
  exit 1
fi
exec "$program" "$@"
