#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer, replays every kept
# regression input, then fuzzes each target for a bounded time.
#   fuzz/run.sh [seconds per target, default 60] [build dir, default build-fuzz] [target...]
# 0 seconds only builds. Named targets (numbersfile, strtoint) are run
# without building, so that ctest can run them side by side after one build.
# The seed corpus in fuzz/corpus/<target>/ is only read; what the fuzzer adds
# goes to <build dir>/corpus/<target>/. An input that fails is kept in
# <build dir>/crashes/; add it to fuzz/regressions/<target>/ once mended.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
seconds=${1:-60}
build=${2:-build-fuzz}
shift 2 2>/dev/null || shift $#
targets=("$@")

if [ ${#targets[@]} = 0 ]; then
  if [ ! -f "$build/build.ninja" ]; then
    command -v clang++ >/dev/null || { echo "missing clang++: scripts/setup.sh with QUILLORA_TEST_DEPS=1 installs it"; exit 77; }
    cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  fi
  cmake --build "$build"
  [ "$seconds" = 0 ] && exit 0
  targets=(numbersfile strtoint)
fi

# the round trip writes a file per run: keep that off the disk
[ -d /dev/shm ] && export TMPDIR=/dev/shm
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for target in "${targets[@]}"; do
  exe="$build/fuzz_$target"
  work="$build/corpus/$target"
  crashes="$build/crashes/$target/"
  mkdir -p "$work" "$crashes"

  if compgen -G "fuzz/regressions/$target/*" >/dev/null; then
    if ! "$exe" fuzz/regressions/$target/* >"$build/$target-regressions.log" 2>&1; then
      echo "fuzz_$target: a kept regression input fails again:"
      grep -E 'MISMATCH|ERROR|Running' "$build/$target-regressions.log" | tail -5
      status=1
      continue
    fi
  fi

  log="$build/$target.log"
  if "$exe" -max_total_time="$seconds" -print_final_stats=1 -dict="fuzz/$target.dict" \
      -artifact_prefix="$crashes" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$last")
  echo "fuzz_$target: $result, ${runs:-?} runs in ${seconds} s (${speed:-?}/s), coverage ${cov:-?} edges, ${ft:-?} features, corpus ${corp:-?}"
  if [ "$result" != ok ]; then
    grep -E 'MISMATCH|ERROR: |SUMMARY|Test unit written' "$log" | head -5
  fi
done
exit $status
