#!/usr/bin/env bash
# Builds and runs the tests.
#   scripts/test.sh            one build (build-test): the unit tests and the
#                              real-desktop suite, the quick loop
#   scripts/test.sh --safety   what CI runs: every test of that build (unit,
#                              desktop, package, safety: faults injected into the
#                              real program, memcheck, the fuzzers for 60 s each),
#                              and a build with AddressSanitizer and
#                              UndefinedBehaviorSanitizer, made while the first
#                              build's tests run: its unit, desktop and sanitizer
#                              tests
# Every step runs even when an earlier one failed; the exit code tells.
# Reports go to build-test/ (faults-report.md).
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
# twice the cores: the desktop tests mostly wait for the X server and the program
jobs=$(($(nproc) * 2))
case "${1:-}" in
--safety) safety=1 deps=1 ;;
"") safety=0 deps=desktop ;;
*) echo "usage: scripts/test.sh [--safety]" >&2; exit 2 ;;
esac
export QUILLORA_TEST_DEPS=$deps
status=0

scripts/setup.sh build-test -DQUILLORA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
if [ "$safety" = 0 ]; then
  ctest --test-dir build-test --output-on-failure -j "$jobs" -L 'unit|desktop'
  exit
fi

scripts/setup.sh build-asan -DQUILLORA_WERROR=ON -DQUILLORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  >build-test/asan-build.log 2>&1 &
asan_build=$!
ctest --test-dir build-test --output-on-failure -j "$jobs" -L 'unit|desktop|package|safety' || status=1
if wait "$asan_build"; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|desktop|safety' || status=1
else
  echo "the sanitizer build failed:"
  tail -30 build-test/asan-build.log
  status=1
fi
exit $status
