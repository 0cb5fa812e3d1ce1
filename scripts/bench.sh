#!/usr/bin/env bash
# Builds the benchmarks (optimised) and runs them all; prints the figures.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
# everything the tests need (the desktop harness, /usr/bin/time), and the
# benchmark library
export QUILLORA_TEST_DEPS=1 QUILLORA_BENCH_DEPS=1
scripts/setup.sh build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLORA_BUILD_BENCH=ON -DQUILLORA_BUILD_TESTS=OFF

echo "== work per action"
QT_QPA_PLATFORM=offscreen build-bench/bench/bench_actions
echo "== timer fidelity, idle machine"
QT_QPA_PLATFORM=offscreen build-bench/bench/bench_timers 5
echo "== timer fidelity, one core kept busy"
python3 -c 'while True: pass' & busy=$!
trap 'kill $busy 2>/dev/null || true' EXIT
QT_QPA_PLATFORM=offscreen build-bench/bench/bench_timers 5
kill $busy; trap - EXIT
echo "== start-up, memory and idle cost (real binary under Xvfb)"
/usr/bin/python3 bench/startup.py build-bench --runs 10
/usr/bin/python3 bench/startup.py build-bench --runs 10 --load
echo "== Numbers.txt at and past the value limit (real binary under Xvfb)"
/usr/bin/python3 bench/hostile.py build-bench --runs 5
