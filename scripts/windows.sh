#!/usr/bin/env bash
# Builds the Windows program on this Debian machine: a static Qt and
# libjpeg-turbo cross-built once from Debian's own sources into a cache outside
# the work tree, then quillora.exe, its unit tests and the installer.
#   scripts/windows.sh [--test] [--smoke] [build-dir]
#     --test   also runs the unit tests under Wine (ctest)
#     --smoke  also runs the desktop smoke suite under Wine and Xvfb
# QUILLORA_WINDOWS_CACHE: the cache's folder (/var/cache/quillora-windows)
# QUILLORA_WINDOWS_JOBS: build and test jobs (the CPUs this run may use, nproc)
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
jobs=${QUILLORA_WINDOWS_JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64.cmake
say() { printf '[windows %s] %s\n' "$(date +%T)" "$*"; }
fail() { printf '[windows %s] %s\n' "$(date +%T)" "$*" >&2; exit 1; }

# --- packages ---------------------------------------------------------------
# --no-upgrade throughout: Wine's recommends would pull newer Mesa packages
packages=(mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
          nsis nasm cmake ninja-build dpkg-dev quilt xz-utils
          qt6-base-dev qt6-base-dev-tools libjpeg62-turbo-dev libxxhash-dev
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
# the sources built are the host's own versions: the host's moc, uic and rcc
# serve the cross-build, and the Windows program decodes its banner with the
# same libjpeg-turbo as the Linux one
host_qt=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
jpeg_version=$(dpkg-query -W -f='${source:Version}' libjpeg62-turbo-dev)
[ -n "$host_qt" ] && [ -n "$jpeg_version" ] || fail "qt6-base-dev or libjpeg62-turbo-dev is not installed"

# --- Debian's sources, through a private apt configuration --------------------
# Only deb-src entries of our own: the machine's sources stay as they are. The
# lists and the downloads are in folders of apt's own user (_apt), so that
# apt's downloads run in its sandbox as they do for the machine's packages.
apt_dir=$cache/apt
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources"
          -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirrors="deb.debian.org's $suite, $suite-updates and $suite-security"
apt_user() { # folder...: apt's own user writes there (where there is one)
  if getent passwd _apt >/dev/null; then chown _apt:root "$@"; fi
}
setup_apt() {
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache"
  apt_user "$apt_dir/lists" "$apt_dir/lists/partial"
  cat >"$apt_dir/sources/src.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
}
source_versions() { # package: the versions of its source the private list offers
  apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u
}
fetch_source() { # package version folder host-package why
  local pkg=$1 ver=$2 dest=$3 host_pkg=$4 why=$5 offered
  setup_apt
  if ! source_versions "$pkg" | grep -qxF "$ver"; then
    say "the package list has no source of $pkg $ver: refreshing it"
    apt-get "${apt_opts[@]}" update -qq ||
      fail "could not refresh the package list of $mirrors (above); $pkg $ver is needed: $why"
    if ! source_versions "$pkg" | grep -qxF "$ver"; then
      offered=$(source_versions "$pkg" | paste -sd ' ')
      fail "the source of $pkg $ver is needed ($why), but $mirrors offer only: ${offered:-none}." \
           "Install $host_pkg of one of these versions (apt-get update, then" \
           "apt-get install $host_pkg=VERSION) and run again."
    fi
  fi
  mkdir -p "$dest"
  apt_user "$dest"
  # apt-get source unpacks with dpkg-source, which applies Debian's patches
  (cd "$dest" && apt-get "${apt_opts[@]}" source -qq "$pkg=$ver" >/dev/null) ||
    fail "could not fetch the source of $pkg $ver from $mirrors (above)"
}

# --- the cache's contents, checked at each use ---------------------------------
# A finished build ends with a manifest of every file it installed and its
# sha256; a prefix is used only while all of them are there and unchanged.
manifest=.manifest.sha256
write_manifest() { # prefix
  (cd "$1" && find . -type f ! -name "$manifest*" -print0 | sort -z | xargs -0 sha256sum) >"$1/$manifest.new"
  mv "$1/$manifest.new" "$1/$manifest"
}
prefix_ok() { # prefix files-that-must-be-there...
  local prefix=$1 f bad
  shift
  if [ ! -d "$prefix" ]; then
    return 1
  elif [ ! -f "$prefix/$manifest" ]; then
    say "$prefix has no manifest (an unfinished build, or an older script's): building it again"
    return 1
  fi
  for f in "$@"; do
    if ! awk -v f="./$f" '$2 == f { found = 1 } END { exit !found }' "$prefix/$manifest" ||
       [ ! -f "$prefix/$f" ]; then
      say "$prefix lacks $f: building it again"
      return 1
    fi
  done
  if ! bad=$(cd "$prefix" && sha256sum --quiet --strict -c "$manifest" 2>&1); then
    bad=$(printf '%s\n' "$bad" | grep ': FAILED' || true)
    say "$prefix is broken (files missing or changed since it was built: $(printf '%s\n' "$bad" | grep -c .))"
    printf '%s\n' "$bad" | head -5 | sed 's/^/    /'
    say "building it again"
    return 1
  fi
}

# one build of the cache at a time (a second run waits for the first)
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock -n 9 || { say "waiting for another run that holds $cache"; flock 9; }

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
  # Only what the program and its tests use. Not: the Direct2D platform
  # plugin (Direct2D 1.1; Direct2D itself stays: without it Qt 6.4 leaves out
  # the DirectWrite font database that its windows plugin calls); the GIF and ICO readers and QMovie (the banner is a JPEG, the icon
  # is drawn); the Windows Vista style and style sheets (the program draws in
  # Fusion, styled by its palette); ODF, Markdown and PDF writing; the item
  # model tester; the tray icon, undo stacks, kinetic scrolling; the graphics
  # view (and graphics effects); and the dialogs and widgets nothing here shows.
  -DFEATURE_direct2d1_1=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_movie=OFF
  -DFEATURE_style_windowsvista=OFF -DFEATURE_style_stylesheet=OFF
  -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF
  -DFEATURE_textmarkdownwriter=OFF -DFEATURE_pdf=OFF -DFEATURE_itemmodeltester=OFF
  -DFEATURE_systemtrayicon=OFF -DFEATURE_undocommand=OFF -DFEATURE_scroller=OFF
  -DFEATURE_graphicsview=OFF
  -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_colordialog=OFF
  -DFEATURE_fontdialog=OFF -DFEATURE_filedialog=OFF -DFEATURE_wizard=OFF
  -DFEATURE_inputdialog=OFF -DFEATURE_errormessage=OFF -DFEATURE_progressdialog=OFF
  -DFEATURE_mdiarea=OFF -DFEATURE_fontcombobox=OFF -DFEATURE_keysequenceedit=OFF
  -DFEATURE_commandlinkbutton=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_textbrowser=OFF
  -DFEATURE_columnview=OFF -DFEATURE_datawidgetmapper=OFF -DFEATURE_tablewidget=OFF
  -DFEATURE_treewidget=OFF
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
)
qt_key=$( (printf '%s\n' "${qt_options[@]}"; cat "$toolchain"; x86_64-w64-mingw32-g++-posix --version | head -1) | sha256sum | cut -c1-12)
qt_prefix=$cache/qt-$host_qt-$qt_key
qt_wanted=(lib/libQt6Core.a lib/libQt6Gui.a lib/libQt6Widgets.a lib/libQt6Test.a
           plugins/platforms/libqwindows.a plugins/platforms/libqoffscreen.a
           lib/cmake/Qt6/Qt6Config.cmake)
if ! prefix_ok "$qt_prefix" "${qt_wanted[@]}"; then
  say "building the static Qt $host_qt into $qt_prefix ($jobs jobs)"
  t0=$SECONDS
  work=$cache/work-qt-$qt_key
  rm -rf "$work" "$qt_prefix"
  fetch_source qt6-base "$host_qt" "$work/src" qt6-base-dev \
    "the host's qt6-base-dev is $host_qt, and its moc, uic and rcc serve the cross-build"
  src=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'qt6-base-*' | head -1)
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$qt_prefix" "${qt_options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -40 "$work/configure.log"; fail "the static Qt's configure failed ($work/configure.log)"; }
  cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 ||
    { tail -60 "$work/build.log"; fail "the static Qt's build failed ($work/build.log)"; }
  cmake --install "$work/build" >/dev/null
  write_manifest "$qt_prefix"
  prefix_ok "$qt_prefix" "${qt_wanted[@]}" || fail "the static Qt just built in $qt_prefix is not whole"
  rm -rf "$work"
  say "static Qt built in $((SECONDS - t0)) s"
fi

# --- libjpeg-turbo and xxhash's header ----------------------------------------
jpeg_options=(-DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DENABLE_STATIC=ON
              -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
jpeg_key=$( (printf '%s\n' "${jpeg_options[@]}"; cat "$toolchain"; x86_64-w64-mingw32-gcc-posix --version | head -1) | sha256sum | cut -c1-12)
jpeg_prefix=$cache/libjpeg-turbo-${jpeg_version#*:}-$jpeg_key
jpeg_wanted=(lib/libjpeg.a include/jpeglib.h lib/cmake/libjpeg-turbo/libjpeg-turboConfig.cmake)
if ! prefix_ok "$jpeg_prefix" "${jpeg_wanted[@]}"; then
  say "building libjpeg-turbo $jpeg_version into $jpeg_prefix"
  work=$cache/work-jpeg-$jpeg_key
  rm -rf "$work" "$jpeg_prefix"
  fetch_source libjpeg-turbo "$jpeg_version" "$work/src" libjpeg62-turbo-dev \
    "the host's libjpeg62-turbo-dev is $jpeg_version, the Linux build's"
  src=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'libjpeg-turbo-*' | head -1)
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$jpeg_prefix" "${jpeg_options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -40 "$work/configure.log"; fail "libjpeg-turbo's configure failed ($work/configure.log)"; }
  cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 ||
    { tail -60 "$work/build.log"; fail "libjpeg-turbo's build failed ($work/build.log)"; }
  cmake --install "$work/build" >/dev/null
  write_manifest "$jpeg_prefix"
  prefix_ok "$jpeg_prefix" "${jpeg_wanted[@]}" || fail "libjpeg-turbo just built in $jpeg_prefix is not whole"
  rm -rf "$work"
fi
# header only: a folder of its own, so that no other header of the build
# machine's /usr/include reaches the cross-build
xxhash_prefix=$cache/xxhash-$(dpkg-query -W -f='${Version}' libxxhash-dev)
if ! cmp -s /usr/include/xxhash.h "$xxhash_prefix/include/xxhash.h"; then
  mkdir -p "$xxhash_prefix/include"
  cp /usr/include/xxhash.h "$xxhash_prefix/include/"
fi

# the cache is ready: let another run have it (and no Wine process inherit the lock)
exec 9>&-

# --- the program and its tests ------------------------------------------------
prefixes="$qt_prefix;$jpeg_prefix;$xxhash_prefix"
if [ ! -f "$build/build.ninja" ] || ! grep -q "^QUILLORA_WINDOWS_PREFIXES:UNINITIALIZED=$prefixes\$" "$build/CMakeCache.txt" 2>/dev/null; then
  say "configuring $build"
  mkdir -p "$build"
  # --fresh: what an earlier configure found in other prefixes (JPEG_LIBRARY
  # and the like) is looked for again in these
  cmake --fresh -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQUILLORA_WINDOWS_PREFIXES="$prefixes" -DCMAKE_PREFIX_PATH="$qt_prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DXXHASH_INCLUDE_DIR="$xxhash_prefix/include" \
    -DCMAKE_BUILD_TYPE=Release -DQUILLORA_WERROR=ON \
    -DCMAKE_EXE_LINKER_FLAGS="-static -s" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tests/windows/wine-run.sh" >"$build/configure.log" 2>&1 ||
    { tail -40 "$build/configure.log"; fail "configuring $build failed ($build.configure.log)"; }
fi
say "building quillora.exe and its tests"
cmake --build "$build" -j "$jobs"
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
  ctest --test-dir "$build" -L unit --output-on-failure -j "$jobs"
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
