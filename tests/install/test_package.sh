#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, validates its desktop
# entry, metainfo and copyright file, unpacks it into a throw-away root and
# starts the installed program on the desktop test library's Xvfb: its window
# must come up, and the menu launcher must keep Numbers.txt in the user's data
# folder, with the window's defaults at a first start.
#   test_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# Debian's policy, as lintian reads it: no error and no warning; of the
# infos, none about missing hardening.
check_lintian() {
  local out bad
  # with --fail-on none only lintian itself failing (or missing) exits non-zero
  out=$(lintian --pedantic --display-info --fail-on none "$1" 2>&1) || fail "lintian did not run: $out"
  out=$(grep -v '^running with root privileges' <<<"$out" || true)
  echo "lintian --pedantic --display-info: ${out:-no tags}"
  bad=$(grep -E '^[EW]: |^I: [^ ]+ hardening-' <<<"$out" || true)
  [ -z "$bad" ] || fail "lintian: $bad"
}

# A software centre's view: appstreamcli clean but for the made-up domain's
# info, and what it shows present (check_metadata.py, with the copyright file).
check_appstream() {
  local root=$1 out bad
  out=$(appstreamcli validate --pedantic --no-net "$root/usr/share/metainfo/"*.metainfo.xml 2>&1) ||
    fail "appstreamcli: $out"
  echo "appstreamcli validate --pedantic --no-net: $out"
  bad=$(grep -E '^[EWIP]: ' <<<"$out" | grep -v ' cid-maybe-not-rdns ' || true)
  [ -z "$bad" ] || fail "appstreamcli: $bad"
  /usr/bin/python3 "$source_dir/tests/install/check_metadata.py" "$root" "$(dpkg-deb -f "$deb" Version)" "$source_dir" ||
    fail "the copyright file or the metainfo"
  dpkg-deb -f "$deb" Recommends | grep -qw qt6-wayland || fail "the package does not recommend qt6-wayland"
}

# The installed program as the menu starts it, but with no display: one
# sentence on standard error, exit code 1, no abort.
check_no_display() {
  local root=$1 home="$work/nodisplay-home" start="$work/nodisplay-start" code=0 said
  mkdir -p "$home"
  sed "s|/usr/bin/quillora|$root/usr/bin/quillora|; s|/usr/share/quillora/|$root/usr/share/quillora/|" \
    "$root/usr/libexec/quillora/quillora-start" >"$start"
  chmod +x "$start"
  said=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" XDG_DATA_HOME= "$start" 2>&1) ||
    code=$?
  echo "without a display: exit $code, \"$said\""
  [ "$code" = 1 ] || fail "without a display the installed program ended with $code, not 1"
  [ "$(wc -l <<<"$said")" = 1 ] || fail "without a display the installed program said more than one line"
  [ "$("$root/usr/bin/quillora" --version)" = "Quillora $(dpkg-deb -f "$deb" Version)" ] ||
    fail "--version does not name the package's version"
}

(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null)
deb=$(ls "$work"/pkg/quillora_*.deb)
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
dpkg-deb -f "$deb" Depends

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/quillora.desktop"
check_lintian "$deb"
check_appstream "$root"
check_no_display "$root"
for size in 16 32 48 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/quillora.png" | grep -q "$size x $size" ||
    fail "icon $size is not $size x $size"
done
grep -q '^Exec=/usr/libexec/quillora/quillora-start$' "$root/usr/share/applications/quillora.desktop" ||
  fail "the desktop entry does not start the launcher"

# a hand-run install elsewhere names its own paths, not the package's
cmake --install "$build" --prefix "$work/elsewhere" >/dev/null
grep -qx "Exec=$work/elsewhere/libexec/quillora/quillora-start" "$work/elsewhere/share/applications/quillora.desktop" ||
  fail "a hand-run install's desktop entry does not start its own launcher"
grep -q "exec \"$work/elsewhere/bin/quillora\"" "$work/elsewhere/libexec/quillora/quillora-start" ||
  fail "a hand-run install's launcher does not start its own binary"
grep -q "cat \"$work/elsewhere/share/quillora/first-start-numbers\"" "$work/elsewhere/libexec/quillora/quillora-start" &&
  [ -f "$work/elsewhere/share/quillora/first-start-numbers" ] ||
  fail "a hand-run install's launcher does not take its own first-start file"

# the installed program started as the menu starts it (tests/desktop)
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -p no:cacheprovider -q \
  "$source_dir/tests/desktop/test_installed.py" --installed "$root"
