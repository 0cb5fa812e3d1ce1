#!/usr/bin/env bash
# Builds Quillora if needed and starts it. Numbers.txt is kept in the folder
# you start it from.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh" "$top/build" >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Quillora is a desktop program and needs a graphical display, but none is set (DISPLAY is empty)." >&2
  echo "Start it from a desktop session, or on a machine without one: xvfb-run $0" >&2
  exit 1
fi
exec "$top/build/src/quillora"
