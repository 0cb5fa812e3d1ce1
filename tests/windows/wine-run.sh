#!/usr/bin/env bash
# Runs a Windows program under Wine as ctest's emulator (and the smoke
# suite's). Wine hands a program no QT_* variable of the build machine's own
# (a Linux Qt's would mislead a Windows one); WINEQT_X arrives as QT_X, so the
# test's QT_* variables are passed on under that name. Qt's messages go to
# the debugger's channel in a run without a console: QT_FORCE_STDERR_LOGGING
# sends them to the log.
set -uo pipefail
while IFS='=' read -r name _; do
  case $name in QT_*) export "WINE$name=${!name}" ;; esac
done < <(env)
export WINEQT_FORCE_STDERR_LOGGING=1
# the faces the layout is measured in, for the offscreen plugin's font database
export WINEQT_QPA_FONTDIR=${WINEQT_QPA_FONTDIR:-'Z:\usr\share\fonts\truetype\liberation'}
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-quillora}
export WINEDEBUG=${WINEDEBUG:--all}
# no first-start offers to install .NET or the browser engine
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
