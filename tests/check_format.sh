#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as clang-format (.clang-format at
# the top) leaves it; names each such file and the command that mends it.
# With --fix (the build's `format` target) it formats them instead.
#   tests/check_format.sh TOP [--fix]
set -uo pipefail
top=${1:?usage: check_format.sh TOP}
cd "$top" || exit 2
if ! command -v clang-format >/dev/null; then
  echo "clang-format is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
# the one list of formatted folders
folders=(src tests fuzz bench tools)
mapfile -d '' files < <(find "${folders[@]}" \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${2:-}" = --fix ]; then
  exec clang-format --style=file -i "${files[@]}"
fi
# one run for every file; it names each place it would change
report=$(clang-format --style=file --dry-run "${files[@]}" 2>&1) || {
  echo "$report" >&2
  exit 1
}
if [ -n "$report" ]; then
  echo "$report" | grep -o '^[^:]*:[0-9]*:[0-9]*: warning' | cut -d: -f1 | sort -u |
    sed 's/.*/not formatted: & (mend it: clang-format -i &)/'
  exit 1
fi
echo "${#files[@]} files formatted"
