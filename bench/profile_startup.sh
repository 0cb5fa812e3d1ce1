#!/usr/bin/env bash
# Instructions from process start to the first window's map request (what
# startup.py times: the window is on screen once the X server has mapped it)
# and to the end of its first frame (the first backing-store flush), counted
# by callgrind (which the machine's load does not disturb): the real program
# and the floor (their first window is the splash screen), the bare reference
# and the text reference. callgrind_annotate reads the rest.
#     bench/profile_startup.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
out=${2:-$build/startup-profile}
mkdir -p "$out"
top="$(cd "$(dirname "$0")/.." && pwd)"

# the first free display of QUILLORA_DISPLAYS (FIRST-LAST) when given, else from :140
n=140
[ -n "${QUILLORA_DISPLAYS:-}" ] && n=${QUILLORA_DISPLAYS%%-*}
while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.05; done

profile() { # name command...
    local name=$1 work
    shift
    work=$(mktemp -d)
    # the sample file of startup.py
    (cd "$top/bench" && /usr/bin/python3 -B -c "import startup; startup.sample_file('$work/Numbers.txt')")
    rm -f "$out/$name".*
    (cd "$work" && DISPLAY=:$n exec valgrind --tool=callgrind --callgrind-out-file="$out/$name.%p" \
        --dump-after='xcb_map_window' --dump-after='QBackingStore::flush*' "$@") >"$out/$name.log" 2>&1 &
    # part 1 ends at the first map request, part 2 at the first flush
    local pid=$! mapped= drawn=
    for _ in $(seq 600); do
        drawn=$(ls "$out/$name".*.2 2>/dev/null | head -n 1) && [ -n "$drawn" ] && break
        sleep 0.2
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$work"
    mapped=${drawn%.2}.1
    local to_map to_frame
    to_map=$(sed -n 's/^totals: //p' "$mapped")
    to_frame=$((to_map + $(sed -n 's/^totals: //p' "$drawn")))
    printf '%-10s %11s instructions to the map request, %11s to the first frame\n' "$name" "$to_map" "$to_frame"
    callgrind_annotate --inclusive=yes "$mapped" >"$out/$name.txt" 2>/dev/null
    callgrind_annotate --inclusive=yes "$drawn" >"$out/$name.frame.txt" 2>/dev/null
}

profile bare "$build/bench/bench_reference"
profile text "$build/bench/bench_reference" --text
profile floor "$build/bench/bench_floor"
profile quillora "$build/src/quillora"
echo "inclusive costs by function, to the map request: $out/{bare,text,floor,quillora}.txt;" \
     "from there to the first frame: $out/{bare,text,floor,quillora}.frame.txt"
