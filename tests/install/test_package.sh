#!/usr/bin/env bash
# Builds the Debian package, validates its desktop entry and metainfo, unpacks
# it into a throw-away root and starts the installed program on the desktop
# test library's Xvfb: its window must come up, and the menu launcher must keep
# Numbers.txt in the user's data folder.
#   test_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null)
deb=$(ls "$work"/pkg/quillora_*.deb)
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
dpkg-deb -f "$deb" Depends

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/quillora.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/"*.metainfo.xml
for size in 16 32 48 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/quillora.png" | grep -q "$size x $size" ||
    fail "icon $size is not $size x $size"
done
grep -q '^Exec=/usr/libexec/quillora/quillora-start$' "$root/usr/share/applications/quillora.desktop" ||
  fail "the desktop entry does not start the launcher"

# the installed program started as the menu starts it (tests/desktop)
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -p no:cacheprovider -q \
  "$(dirname "$0")/../desktop/test_installed.py" --installed "$root"
