#!/usr/bin/env bash
# Builds Quillora if needed and starts it, with any arguments given, through
# the build's own copy of the desktop menu's launcher: it runs in the user's
# data folder, so Numbers.txt is the same file whichever way the program is
# started, and never lands in the repository; a first start finds the
# window's defaults there.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh" "$top/build" >/dev/null
dir="${XDG_DATA_HOME:-$HOME/.local/share}/quillora"
# earlier versions of this script kept the file in the folder it was started from
if [ -f "$PWD/Numbers.txt" ] && [ "$PWD" != "$dir" ]; then
  echo "Note: $PWD/Numbers.txt is not used; your numbers are now kept in $dir/Numbers.txt (move the file there to keep it)." >&2
fi
exec sh "$top/build/dist/quillora-start" "$@"
