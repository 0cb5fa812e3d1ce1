#!/usr/bin/env bash
# The real program on Xvfb through start-up with its splash screen, a
# check, a roll, the About box and the close, watched for memory errors:
#   tests/faults/memory.sh valgrind <program> [log]  valgrind's memcheck; fails
#       on any error, a definite leak included, outside the libraries that
#       valgrind.supp names
#   tests/faults/memory.sh asan <program> [log]  a build with AddressSanitizer
#       and UndefinedBehaviorSanitizer; fails on any report
set -uo pipefail
source "$(dirname "$0")/drive.sh"

mode=$1
program=$(realpath "$2")
log=$(realpath -m "${3:-$mode.log}")
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d /tmp/quillora-memcheck.XXXXXX)
trap 'drive_cleanup; rm -rf "$work"' EXIT

drive_init "$work" "$program"
start_x || exit 1
export DISPLAY=$X_DISPLAY

mkdir -p "$work/run"
printf 'Copyright=\r\nmemcheck\r\nName1=Ann\r\nNumber1=5\r\nNumber2=12\r\nLottoNumber=49' >"$work/run/Numbers.txt"

step() { echo "$mode: $*"; }
fail() { echo "$mode: FAILED: $*"; exit 1; }

t0=$(now_ms)
case $mode in
valgrind)
  APP_COMM=memcheck-amd64- app_start "$work/run" valgrind --tool=memcheck --error-exitcode=99 \
    --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --num-callers=40 --gen-suppressions=all --child-silent-after-fork=yes \
    --suppressions="$here/valgrind.supp" --log-file="$log"
  ;;
asan)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=99:log_path=$log
  export LSAN_OPTIONS=suppressions=$here/../lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$log
  rm -f "$log".*
  app_start "$work/run"
  ;;
*) fail "mode valgrind or asan" ;;
esac
[ "$(wait_main_or_box "$APP_PID" 180)" = main ] || fail "no main window in 180 s"
step "up after $((($(now_ms) - t0) / 1000)) s (splash screen included)"

click_at "$APP_PID" 185 30 # "Check Lotto Numbers"
sleep 1
click_at "$APP_PID" 66 118 # "Check Numbers"
sleep 2
running "$APP_PID" || fail "ended during the check"
step "checked"

start_roll "$APP_PID"
sleep 4 # the roll is one second, slower here
running "$APP_PID" || fail "ended during the roll"
step "rolled"

popup_menu() {
  for w in $(visible_windows "$APP_PID"); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q POPUP_MENU && echo "$w"
  done
}
click_at "$APP_PID" 56 8 # the "About" menu
wait_for '[ -n "$(popup_menu)" ]' 20 || fail "the About menu did not open"
eval "$(xdotool getwindowgeometry --shell "$(popup_menu | head -1)")"
xdotool mousemove $((X + 60)) $((Y + 10)) click 1 # "About Program"
about_box() { for w in $(visible_windows "$APP_PID"); do [ "$(xdotool getwindowname "$w")" = About ] && echo "$w"; done; }
wait_for '[ -n "$(about_box)" ]' 60 || fail "no About box"
sleep 5 # it grows open
"$DRIVE_WORK/wmclose" "$(about_box)"
wait_for '[ -z "$(about_box)" ]' 30 || fail "the About box did not close"
step "About box opened and closed"

request_close "$APP_PID"
app_wait_exit 120
step "closed, exit $APP_EXIT, $((($(now_ms) - t0) / 1000)) s in all"
if [ "$mode" = valgrind ]; then
  grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|suppressed:' "$log" | sed "s/^==[0-9]*== /$mode: /"
elif compgen -G "$log.*" >/dev/null; then
  # the sanitizers write to <log>.<pid>, and only when they report
  cat "$log".* >"$log"
  grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -5 | sed "s/^/$mode: /"
  APP_EXIT=99
else
  step "no report"
fi
grep -q $'^Name1=Ann\r$' "$work/run/Numbers.txt" || fail "the close did not save"
case $APP_EXIT in
0) exit 0 ;;
99) fail "errors found; see $log" ;;
*) fail "exit $APP_EXIT" ;;
esac
