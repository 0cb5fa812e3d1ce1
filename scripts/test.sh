#!/usr/bin/env bash
# Builds and runs the tests.
#   scripts/test.sh            one build (build-test): the unit tests, then,
#                              when they pass, the real-desktop suite: the
#                              quick loop
#   scripts/test.sh --unit     the unit tests of that build alone (seconds)
#   scripts/test.sh --safety   what CI runs: every test of that build (unit,
#                              desktop, package, safety: faults injected into the
#                              real program, memcheck, the fuzzers for 60 s each),
#                              and a build with AddressSanitizer and
#                              UndefinedBehaviorSanitizer: its unit, desktop and
#                              sanitizer tests
# The quick loop and --unit stop at the first test that fails; with --safety
# every step runs even when an earlier one failed, and the exit code tells.
# Reports go to build-test/ (faults-report.md). Each step's time is printed at
# the end (and added to the file $QUILLORA_TIMINGS when that is set).
# Jobs follow the CPUs this run may use (nproc, which honours taskset).
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
cpus=$(nproc)
# the unit tests are bound by the CPU; the desktop tests mostly wait for the
# X server and the program, so twice as many run side by side
unit_jobs=$cpus
jobs=$((cpus * 2))
case "${1:-}" in
--safety) safety=1 deps=1 ;;
--unit) safety=unit deps=desktop ;;
"") safety=0 deps=desktop ;;
*) echo "usage: scripts/test.sh [--unit | --safety]" >&2; exit 2 ;;
esac
export QUILLORA_TEST_DEPS=$deps
status=0
# Qt's QStandardPaths asks for a runtime folder and says so in every test
# program when there is none: give the run one of its own
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/quillora-runtime.XXXXXX)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
# ctest with a failed test's output, less a line the offscreen platform
# prints at every menu it opens (it cannot raise windows), which is not news
run_ctest() {
  ctest --output-on-failure "$@" 2>&1 | sed -u '/This plugin does not support raise()/d'
}
# each step's time, told at the end
timings=()
step_start=
begin() { step_start=$SECONDS; }
took() { timings+=("$(printf '%-34s %5d s' "$1" $((SECONDS - step_start)))"); }
report_times() {
  [ ${#timings[@]} -gt 0 ] || return 0
  echo "Times (${cpus} CPUs):"
  printf '  %s\n' "${timings[@]}"
  if [ -n "${QUILLORA_TIMINGS:-}" ]; then printf '%s\n' "${timings[@]}" >>"$QUILLORA_TIMINGS"; fi
}

begin
scripts/setup.sh build-test -DQUILLORA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
took "Linux build"
# the unit tests answer in seconds: a failure there is told before any
# desktop test starts, and the first one that fails stops the run
if [ "$safety" != 1 ]; then
  begin
  run_ctest --test-dir build-test -L unit -j "$unit_jobs" --stop-on-failure || { took "unit tests (failed)"; report_times; exit 1; }
  took "unit tests"
  [ "$safety" = unit ] && { report_times; exit 0; }
  begin
  run_ctest --test-dir build-test -L desktop -j "$jobs"
  status=$?
  took "desktop tests"
  report_times
  exit $status
fi

asan_build() {
  scripts/setup.sh build-asan -DQUILLORA_WERROR=ON -DQUILLORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    >build-test/asan-build.log 2>&1
}
asan_tests() {
  begin
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest --test-dir build-asan -L 'unit|desktop|safety' -j "$jobs" || status=1
  took "sanitizer build's tests"
}
asan_failed() {
  echo "the sanitizer build failed:"
  tail -30 build-test/asan-build.log
  status=1
}
# With four CPUs or more the sanitizer build is compiled beside the first
# build's tests, on half of them; with fewer the two would starve each other
# (the desktop tests' waits are sized for a machine that is busy, not one that
# compiles on every core), so it is compiled afterwards.
if [ "$cpus" -ge 4 ]; then
  asan_start=$SECONDS
  QUILLORA_BUILD_JOBS=$((cpus / 2)) asan_build &
  asan_pid=$!
  begin
  run_ctest --test-dir build-test -L 'unit|desktop|package|safety' -j "$jobs" || status=1
  took "Linux tests"
  if wait "$asan_pid"; then
    timings+=("$(printf '%-34s %5d s' "sanitizer build (beside the tests)" $((SECONDS - asan_start)))")
    asan_tests
  else
    asan_failed
  fi
else
  begin
  run_ctest --test-dir build-test -L 'unit|desktop|package|safety' -j "$jobs" || status=1
  took "Linux tests"
  begin
  if asan_build; then
    took "sanitizer build"
    asan_tests
  else
    took "sanitizer build (failed)"
    asan_failed
  fi
fi
report_times
exit $status
