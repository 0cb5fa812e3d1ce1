#!/usr/bin/env bash
# Builds and runs every test: once in a normal build with warnings as errors,
# then once with AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/test.sh [--safety]
# --safety adds the slow checks of the program's data safety (CI runs them):
# the sanitizer build's program driven on an X server, the fuzz targets for
# 60 s each, faults injected into the real program (tests/faults/run.sh) and
# a run under valgrind's memcheck. Their reports go to build-test/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
export QUILLORA_TEST_DEPS=1
jobs=$(nproc)
safety=0
case "${1:-}" in
--safety) safety=1 ;;
"") ;;
*) echo "usage: scripts/test.sh [--safety]" >&2; exit 2 ;;
esac

scripts/setup.sh build-test -DQUILLORA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build-test --output-on-failure -j "$jobs"

scripts/setup.sh build-asan -DQUILLORA_WERROR=ON -DQUILLORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
)

[ "$safety" = 1 ] || exit 0
tests/faults/memory.sh asan build-asan/src/quillora build-test/asan-program.log
fuzz/run.sh 60 build-fuzz
tests/faults/run.sh build-test/src/quillora build-test/faults-report.md
tests/faults/memory.sh valgrind build-test/src/quillora build-test/memcheck.log
