#!/usr/bin/env bash
# Builds the Windows program on this Debian machine: a static Qt and
# libjpeg-turbo cross-built once from Debian's own sources into a cache outside
# the work tree, then quillora.exe, its unit tests and the installer.
#   scripts/windows.sh [--test] [--smoke] [build-dir]
#     --test   also runs the unit tests under Wine (ctest)
#     --smoke  also runs the desktop smoke suite under Wine and Xvfb
# QUILLORA_WINDOWS_CACHE: the cache's folder (/var/cache/quillora-windows)
# QUILLORA_WINDOWS_JOBS: build jobs for Qt (6)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

run_tests=0 run_smoke=0 build=build-windows
for a in "$@"; do
  case $a in
    --test) run_tests=1 ;;
    --smoke) run_smoke=1 ;;
    -*) echo "unknown option $a" >&2; exit 2 ;;
    *) build=$a ;;
  esac
done
build=$(realpath -m "$build")
cache=${QUILLORA_WINDOWS_CACHE:-/var/cache/quillora-windows}
jobs=${QUILLORA_WINDOWS_JOBS:-6}
toolchain=$root/cmake/mingw-w64.cmake
say() { printf '[windows %s] %s\n' "$(date +%T)" "$*"; }

# --- packages ---------------------------------------------------------------
# --no-upgrade throughout: Wine's recommends would pull newer Mesa packages
packages=(mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
          nsis nasm cmake ninja-build dpkg-dev quilt xz-utils
          qt6-base-dev qt6-base-dev-tools libxxhash-dev
          wine64 wine wine64-preloader fonts-wine fonts-liberation
          # the smoke suite: an X server, input, the clipboard, the harness's
          # X library and pytest
          xvfb xauth xdotool x11-utils xclip imagemagick dbus-daemon
          python3 python3-pytest python3-xlib)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends --no-upgrade "${missing[@]}" >/dev/null
fi
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev)

# --- Debian's sources, through a private apt configuration --------------------
# Only a deb-src entry of our own: the machine's sources stay as they are.
fetch_source() { # package version folder
  local pkg=$1 ver=$2 dest=$3 apt=$cache/apt
  mkdir -p "$apt/sources" "$apt/lists/partial" "$dest"
  cat >"$apt/sources/src.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  local opts=(-o APT::Sandbox::User=root -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources"
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache")
  [ -n "$(ls "$apt/lists" 2>/dev/null | grep Sources)" ] || apt-get "${opts[@]}" update -qq
  # apt-get source unpacks with dpkg-source, which applies Debian's patches
  (cd "$dest" && apt-get "${opts[@]}" source -qq "$pkg=$ver" >/dev/null)
}

# one build of the cache at a time (a second run waits for the first)
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9

# --- static Qt ----------------------------------------------------------------
qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_png=OFF -DFEATURE_system_zlib=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON
  # the +dfsg source has no wintab headers
  -DFEATURE_tabletevent=OFF
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
)
qt_key=$( (printf '%s\n' "${qt_options[@]}"; cat "$toolchain"; x86_64-w64-mingw32-g++-posix --version | head -1) | sha256sum | cut -c1-12)
qt_prefix=$cache/qt-$host_qt-$qt_key
if [ ! -f "$qt_prefix/.complete" ]; then
  say "building the static Qt $host_qt into $qt_prefix (about 15 minutes)"
  t0=$SECONDS
  work=$cache/work-qt-$qt_key
  rm -rf "$work" "$qt_prefix"
  fetch_source qt6-base "$host_qt" "$work/src"
  src=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'qt6-base-*' | head -1)
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$qt_prefix" "${qt_options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -40 "$work/configure.log"; exit 1; }
  cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -60 "$work/build.log"; exit 1; }
  cmake --install "$work/build" >/dev/null
  touch "$qt_prefix/.complete"
  rm -rf "$work"
  say "static Qt built in $((SECONDS - t0)) s"
fi

# --- libjpeg-turbo and xxhash's header ----------------------------------------
jpeg_version=$(dpkg-query -W -f='${Version}' libjpeg62-turbo-dev 2>/dev/null || echo 1:2.1.5-2)
jpeg_options=(-DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DENABLE_STATIC=ON
              -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
jpeg_key=$( (printf '%s\n' "${jpeg_options[@]}"; cat "$toolchain") | sha256sum | cut -c1-12)
jpeg_prefix=$cache/libjpeg-turbo-${jpeg_version#*:}-$jpeg_key
if [ ! -f "$jpeg_prefix/.complete" ]; then
  say "building libjpeg-turbo $jpeg_version into $jpeg_prefix"
  work=$cache/work-jpeg-$jpeg_key
  rm -rf "$work" "$jpeg_prefix"
  fetch_source libjpeg-turbo "$jpeg_version" "$work/src"
  src=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'libjpeg-turbo-*' | head -1)
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$jpeg_prefix" "${jpeg_options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -40 "$work/configure.log"; exit 1; }
  cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -60 "$work/build.log"; exit 1; }
  cmake --install "$work/build" >/dev/null
  touch "$jpeg_prefix/.complete"
  rm -rf "$work"
fi
# header only: a folder of its own, so that no other header of the build
# machine's /usr/include reaches the cross-build
xxhash_prefix=$cache/xxhash-$(dpkg-query -W -f='${Version}' libxxhash-dev)
if [ ! -f "$xxhash_prefix/include/xxhash.h" ]; then
  mkdir -p "$xxhash_prefix/include"
  cp /usr/include/xxhash.h "$xxhash_prefix/include/"
fi

# the cache is ready: let another run have it (and no Wine process inherit the lock)
exec 9>&-

# --- the program and its tests ------------------------------------------------
prefixes="$qt_prefix;$jpeg_prefix;$xxhash_prefix"
if [ ! -f "$build/build.ninja" ] || ! grep -q "^QUILLORA_WINDOWS_PREFIXES:UNINITIALIZED=$prefixes\$" "$build/CMakeCache.txt" 2>/dev/null; then
  say "configuring $build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQUILLORA_WINDOWS_PREFIXES="$prefixes" -DCMAKE_PREFIX_PATH="$qt_prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DXXHASH_INCLUDE_DIR="$xxhash_prefix/include" \
    -DCMAKE_BUILD_TYPE=Release -DQUILLORA_WERROR=ON \
    -DCMAKE_EXE_LINKER_FLAGS="-static -s" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tests/windows/wine-run.sh" >"$cache/configure-app.log" 2>&1 ||
    { tail -40 "$cache/configure-app.log"; exit 1; }
fi
say "building quillora.exe and its tests"
cmake --build "$build" -j "${QUILLORA_WINDOWS_APP_JOBS:-4}"
# (Qt puts a Windows build's programs beside each other, at the top)
exe=$build/quillora.exe
say "built $exe ($(stat -c %s "$exe") bytes)"

# --- the installer -----------------------------------------------------------
version=$(sed -n 's/^set(QUILLORA_PRODUCT_VERSION "\(.*\)")$/\1/p' cmake/ProductInfo.cmake)
setup=$build/quillora-$version-setup.exe
if [ ! -f "$setup" ] || [ "$setup" -ot "$exe" ] || [ "$setup" -ot dist/windows/quillora.nsi ]; then
  makensis -V2 -DVERSION="$version" -DEXE="$exe" \
    -DICON="$root/assets/icons/quillora.ico" -DOUT="$setup" dist/windows/quillora.nsi
fi
say "built $setup ($(stat -c %s "$setup") bytes)"

# --- under Wine ------------------------------------------------------------------
export WINEPREFIX=${WINEPREFIX:-$build/wine}
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
xvfb_pid=
stop_x() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; wineserver -k 2>/dev/null || true; }
# Wine's first start and the unit tests (offscreen, but tst_signals' console
# is a window of Wine's) get a virtual display of the range the desktop tests
# may take, so that nothing of theirs reaches the desktop DISPLAY names
start_x() {
  [ -n "$xvfb_pid" ] && return
  local range=${QUILLORA_DISPLAYS:-100-199} n
  for ((n = ${range%-*}; n <= ${range#*-}; n++)); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=:$n; trap stop_x EXIT; return; fi
  done
  echo "no free X display in $range" >&2; exit 1
}
if [ $run_tests = 1 ] || [ $run_smoke = 1 ]; then
  start_x
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "making the Wine prefix $WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    wineserver -w
  fi
  # With no window manager on the X server, a "managed" window (Wine's
  # default) has no frame, and each hide waits 2 s for the manager's answer
  # that never comes (the splash screen seemed to stay 4.7 s): Wine frames
  # its windows itself, as Windows does.
  if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
  fi
fi
if [ $run_tests = 1 ]; then
  say "unit tests under Wine"
  ctest --test-dir "$build" -L unit --output-on-failure -j "${QUILLORA_WINDOWS_TEST_JOBS:-3}"
fi
if [ $run_smoke = 1 ]; then
  say "the smoke suite under Wine and Xvfb"
  # the suite's own X servers, from the range the desktop tests may take
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest tests/windows -v \
    --exe "$exe" --setup "$setup"
  say "the smoke suite again, with only the faces a stock Windows has"
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest tests/windows -v \
    --exe "$exe" --setup "$setup" --windows-faces
fi
