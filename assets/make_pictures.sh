#!/usr/bin/env bash
# Redraws the banner (assets/banner.jpg and banner@2x.jpg). The JPEGs are
# committed, so a build never needs this; run it after changing the drawing in
# tools/make_pictures.cpp or the balls in src/pictures/Pictures.cpp.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-tools"
cmake -S "$top" -B "$build" -G Ninja -DQUILLORA_BUILD_TOOLS=ON -DQUILLORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target make_pictures -j2
QT_QPA_PLATFORM=offscreen "$build/tools/make_pictures" "$top/assets"
