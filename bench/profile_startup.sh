#!/usr/bin/env bash
# Instructions from process start to the first frame on screen, counted by
# callgrind (which the machine's load does not disturb): the real program (up
# to the splash screen's first frame), the bare reference, the text reference
# and the floor (up to its splash screen's first frame too). The profile of each stops at the end of its first backing-store
# flush; callgrind_annotate reads the rest.
#     bench/profile_startup.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
out=${2:-$build/startup-profile}
mkdir -p "$out"
top="$(cd "$(dirname "$0")/.." && pwd)"

n=140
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
        --dump-after='QBackingStore::flush*' "$@") >"$out/$name.log" 2>&1 &
    local pid=$! first=
    for _ in $(seq 600); do
        first=$(ls "$out/$name".*.1 2>/dev/null | head -n 1) && [ -n "$first" ] && break
        sleep 0.2
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$work"
    printf '%-10s %s instructions\n' "$name" "$(sed -n 's/^totals: //p' "$first")"
    callgrind_annotate --inclusive=yes "$first" >"$out/$name.txt" 2>/dev/null
}

profile bare "$build/bench/bench_reference"
profile text "$build/bench/bench_reference" --text
profile floor "$build/bench/bench_floor"
profile quillora "$build/src/quillora"
echo "inclusive costs by function: $out/{bare,text,floor,quillora}.txt"
