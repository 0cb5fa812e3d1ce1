#!/usr/bin/env bash
# The launcher's first start, with the program it starts (no display needed:
# without one the program ends with 1 after the launcher's work): an empty
# data folder gets the window's defaults before the program starts; a file
# or a link already under the name is left as it was; --help and --version
# make no file.
#   test_first_start.sh LAUNCHER DEFAULTS
set -euo pipefail
launcher=$(realpath "$1")
defaults=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# runs the launcher for a user whose home is $work/$1; the data folder's listing after it
start() {
  local home="$work/$1" code=0
  shift
  mkdir -p "$home"
  (cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" XDG_DATA_HOME= \
    sh "$launcher" "$@" >/dev/null 2>&1) || code=$?
  echo "$code"
}
data() { echo "$work/$1/.local/share/quillora"; }

[ "$(start empty)" = 1 ] || fail "without a display the program did not end with 1"
cmp -s "$defaults" "$(data empty)/Numbers.txt" || fail "a first start did not find the window's defaults"
[ "$(ls -A "$(data empty)")" = Numbers.txt ] || fail "the launcher left more than Numbers.txt: $(ls -A "$(data empty)")"

mkdir -p "$(data kept)"
printf 'Name1=Kept\r\nLottoNumber=49' >"$(data kept)/Numbers.txt"
cp -p "$(data kept)/Numbers.txt" "$work/kept.txt"
start kept >/dev/null
cmp -s "$work/kept.txt" "$(data kept)/Numbers.txt" || fail "an existing Numbers.txt was changed"
[ "$(stat -c %Y "$work/kept.txt")" = "$(stat -c %Y "$(data kept)/Numbers.txt")" ] || fail "an existing Numbers.txt was written"

# a link to nowhere stays a link, and nothing is made where it leads
mkdir -p "$(data link)"
ln -s "$work/elsewhere.txt" "$(data link)/Numbers.txt"
start link >/dev/null
[ -L "$(data link)/Numbers.txt" ] && [ ! -e "$work/elsewhere.txt" ] || fail "the launcher wrote through a link"

for answer in --help -h --version; do
  [ "$(start "asked$answer" "$answer")" = 0 ] || fail "$answer did not end with 0"
  [ ! -e "$(data "asked$answer")/Numbers.txt" ] || fail "$answer made Numbers.txt"
done
echo "first start: defaults in place; a file, a link and --help, -h, --version left alone"
