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
#                              UndefinedBehaviorSanitizer, made while the first
#                              build's tests run: its unit, desktop and sanitizer
#                              tests
# The quick loop and --unit stop at the first step that fails; with --safety
# every step runs even when an earlier one failed, and the exit code tells.
# Reports go to build-test/ (faults-report.md).
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
# twice the cores: the desktop tests mostly wait for the X server and the program
jobs=$(($(nproc) * 2))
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
  ctest --output-on-failure -j "$jobs" "$@" 2>&1 | sed -u '/This plugin does not support raise()/d'
}

scripts/setup.sh build-test -DQUILLORA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
# the unit tests answer in seconds: a failure there is told before any desktop test starts
if [ "$safety" != 1 ]; then
  run_ctest --test-dir build-test -L unit || exit 1
  [ "$safety" = unit ] && exit 0
  run_ctest --test-dir build-test -L desktop
  exit
fi

scripts/setup.sh build-asan -DQUILLORA_WERROR=ON -DQUILLORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  >build-test/asan-build.log 2>&1 &
asan_build=$!
run_ctest --test-dir build-test -L 'unit|desktop|package|safety' || status=1
if wait "$asan_build"; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest --test-dir build-asan -L 'unit|desktop|safety' || status=1
else
  echo "the sanitizer build failed:"
  tail -30 build-test/asan-build.log
  status=1
fi
exit $status
