#!/usr/bin/env bash
# Installs what building, running and testing need (Debian 12, as root), then
# configures and builds. Quick when everything is already there.
#   scripts/setup.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-private-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev
  libjpeg62-turbo-dev libxxhash-dev librapidcheck-dev
  fonts-liberation2
  xdg-utils
)
# QUILLORA_TEST_DEPS=1: everything the tests need; =desktop: the unit tests'
# and the real-desktop suite's only (scripts/test.sh's quick loop)
if [ "${QUILLORA_TEST_DEPS:-0}" = 1 ] || [ "${QUILLORA_TEST_DEPS:-0}" = desktop ]; then
  # the real-desktop suite: an X server, input, the X library the harness
  # reads windows, events and pixels through (python3-xlib), the screenshot
  # script's ImageMagick, the accessibility bus it reads texts through, and
  # the tracer and timer that hold and measure the program in the rows about
  # the numbers file
  packages+=(xvfb xauth xdotool x11-utils xclip imagemagick python3-xlib
             python3 python3-pytest dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
             strace time
             # the format check of the C++ files
             clang-format)
fi
if [ "${QUILLORA_TEST_DEPS:-0}" = 1 ]; then
  # the package test's validators
  packages+=(desktop-file-utils appstream dpkg-dev file lintian python3-debian
             # the safety checks: fuzzing, fault injection, memcheck, and a
             # screen reader speaking into its debug log
             clang libclang-rt-14-dev valgrind e2fsprogs orca)
fi
# QUILLORA_BENCH_DEPS=1: the benchmarks' library too (scripts/bench.sh)
if [ "${QUILLORA_BENCH_DEPS:-0}" = 1 ]; then
  packages+=(libbenchmark-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; else SUDO=; fi
  # what apt says goes to a log, shown when it fails; --no-upgrade: what is
  # installed already stays as it is
  # another apt (an update, another build's set-up) is waited for, not failed on
  log=$(mktemp /tmp/quillora-apt.XXXXXX.log)
  lock=(-o DPkg::Lock::Timeout=900)
  if ! { $SUDO apt-get "${lock[@]}" update -qq &&
         DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${lock[@]}" install -y -qq --no-install-recommends --no-upgrade \
           "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "Installing the packages failed (apt's output above, also in $log)" >&2
    exit 1
  fi
  rm -f "$log"
fi

build=${1:-build}
shift || true
# configured again only when the arguments differ from the last configure's
# (CMake itself reruns when a CMakeLists.txt changed)
args=$(printf '%s\n' -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@")
if [ ! -f "$build/build.ninja" ] || [ "$(cat "$build/.setup-arguments" 2>/dev/null)" != "$args" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  printf '%s\n' "$args" >"$build/.setup-arguments"
fi
# QUILLORA_BUILD_JOBS: compile jobs (the CPUs this run may use, which
# honours taskset)
cmake --build "$build" -j "${QUILLORA_BUILD_JOBS:-$(nproc)}"
