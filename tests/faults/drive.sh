# Drives the real program under Xvfb the way a user would: starts it in a
# folder, finds its windows, types into the first group's name, reads and
# dismisses a message box, asks the main window to close. Sourced by run.sh
# and memcheck.sh.
#
# Without a window manager there are no frames: windows sit where they ask
# to, so clicks go to fixed places in the main window. A close request is the
# WM_DELETE_WINDOW message a window manager would send (wmclose.c); the text
# of a message box is selected with a triple click and read back from the X
# primary selection.

DRIVE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# drive_init <work dir> <program>
drive_init() {
  DRIVE_WORK=$1
  QUILLORA=$2
  mkdir -p "$DRIVE_WORK"
  : >"$DRIVE_WORK/started"
  cc -O2 -Wall -o "$DRIVE_WORK/wmclose" "$DRIVE_DIR/wmclose.c" -lX11
}

# Every process started here is noted by its id and name, so that
# drive_cleanup ends those still running and nothing else: same name, and
# a child of this shell or running in a folder of ours.
started() { echo "$1 $2" >>"$DRIVE_WORK/started"; } # <pid> <its command name>
drive_cleanup() {
  local pid comm signal
  [ -f "$DRIVE_WORK/started" ] || return 0
  # TERM first: an X server ended so removes its lock and socket
  for signal in TERM KILL; do
    while read -r pid comm; do
      [ -n "$comm" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$comm" ] || continue
      if [ "$(awk '/^PPid:/ {print $2}' "/proc/$pid/status" 2>/dev/null)" = $$ ] ||
        [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == "$DRIVE_WORK"* ]]; then
        kill -"$signal" "$pid" 2>/dev/null
      fi
    done <"$DRIVE_WORK/started"
    [ "$signal" = TERM ] && sleep 0.5
  done
  wait 2>/dev/null
}

# start_x: an Xvfb on a free display; sets X_PID and X_DISPLAY.
start_x() {
  local fd_file
  fd_file=$(mktemp "$DRIVE_WORK/display.XXXXXX")
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  X_PID=$!
  disown "$X_PID" # no job notice when it is ended
  started "$X_PID" Xvfb
  wait_for "[ -s '$fd_file' ]" 10 || { echo "Xvfb did not start" >&2; return 1; }
  X_DISPLAY=:$(head -1 "$fd_file")
}

# wait_for <shell condition> <seconds>: polls every 0.1 s.
wait_for() {
  local tries=$(( ${2%.*} * 10 ))
  for ((i = 0; i < tries; i++)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

now_ms() { date +%s%3N; }

# app_start <folder> [wrapper...]: starts the program there. APP_PID is the
# program itself; APP_LAUNCH a subshell that waits for it and keeps its exit
# code (so that a kill draws no job notice). A wrapper that runs the program
# in its own process (valgrind) is named by APP_COMM, that process's name.
app_start() {
  local dir=$1 name child
  shift
  name=$(basename "$QUILLORA")
  APP_STATUS=$(mktemp "$DRIVE_WORK/status.XXXXXX")
  (
    cd "$dir" || exit
    "$@" "$QUILLORA" >>"$DRIVE_WORK/program.log" 2>&1
    echo $? >"$APP_STATUS"
  ) 2>/dev/null &
  APP_LAUNCH=$!
  APP_PID=
  wait_for "APP_PID=\$(pgrep -P $APP_LAUNCH | head -1); [ -n \"\$APP_PID\" ]" 5
  if [ $# -gt 0 ] && [ -z "${APP_COMM:-}" ]; then
    started "$APP_PID" "$(basename "$1" | cut -c1-15)"
    wait_for "child=\$(pgrep -P $APP_PID | head -1); [ -n \"\$child\" ]" 5
    APP_PID=$child
  fi
  started "$APP_PID" "${APP_COMM:-${name:0:15}}"
}

running() { kill -0 "$1" 2>/dev/null; }

# app_wait_exit <seconds>: sets APP_EXIT to the exit code (128 + signal when
# killed), or "hung" after the time (the program is then killed).
app_wait_exit() {
  if wait_for "! running $APP_LAUNCH" "$1"; then
    wait "$APP_LAUNCH"
    APP_EXIT=$(cat "$APP_STATUS")
  else
    kill -9 "$APP_PID" 2>/dev/null
    wait "$APP_LAUNCH"
    APP_EXIT=hung
  fi
}

app_kill() {
  kill -9 "$APP_PID" 2>/dev/null
  wait "$APP_LAUNCH"
}

visible_windows() { xdotool search --onlyvisible --pid "$1" 2>/dev/null; }

# main_window <pid>: the id of the program's visible main window (538 wide).
main_window() {
  local w
  for w in $(visible_windows "$1"); do
    if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 538x'; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# error_box <pid>: the id of a visible message box titled "Quillora".
error_box() {
  local w
  for w in $(visible_windows "$1"); do
    if [ "$(xdotool getwindowname "$w" 2>/dev/null)" = Quillora ] &&
      xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# wait_main_or_box <pid> <seconds>: prints "main" or "box", or fails.
wait_main_or_box() {
  local deadline=$(($(now_ms) + $2 * 1000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    running "$1" || return 1
    if error_box "$1" >/dev/null; then echo box; return 0; fi
    if main_window "$1" >/dev/null; then echo main; return 0; fi
    sleep 0.1
  done
  return 1
}

# box_text <box id>: the message it shows.
box_text() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  # the text starts right of the icon, its first line 16 pixels down
  xdotool mousemove $((X + 70)) $((Y + 18)) click --repeat 3 --delay 80 1
  sleep 0.2
  timeout 2 xclip -o -selection primary 2>/dev/null
}

# dismiss_box <pid>: reads the box's text into BOX_TEXT and closes the box.
dismiss_box() {
  local box
  box=$(error_box "$1") || { BOX_TEXT="(no box)"; return 1; }
  BOX_TEXT=$(box_text "$box")
  "$DRIVE_WORK/wmclose" "$box"
  wait_for "! error_box $1 >/dev/null" 5
}

# wait_box <pid> <seconds>: waits for a message box and dismisses it.
wait_box() {
  BOX_TEXT="(no box)"
  wait_for "error_box $1 >/dev/null || ! running $1" "$2" || return 1
  running "$1" || return 1
  sleep 0.3 # let it draw before the click
  dismiss_box "$1"
}

# click_at <pid> <x> <y>: a click at a place in the main window.
click_at() {
  local X Y WIDTH HEIGHT SCREEN WINDOW w
  w=$(main_window "$1") || return 1
  eval "$(xdotool getwindowgeometry --shell "$w")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}

# type_name <pid> <text>: on "Your Numbers", replaces group 1's name.
type_name() {
  click_at "$1" 298 30 || return 1 # the "Your Numbers" tab
  sleep 0.3
  click_at "$1" 62 76 || return 1 # No1_Name
  sleep 0.1
  xdotool key ctrl+a
  xdotool type --delay 15 "$2"
  sleep 0.2
}

# start_roll <pid>: "Make me a winner!!" on the Pick page.
start_roll() {
  click_at "$1" 70 30 || return 1 # the "Pick Lotto Numbers" tab
  sleep 0.3
  click_at "$1" 270 380
}

# request_close <pid>: what the close box of a window manager sends.
request_close() {
  local w
  w=$(main_window "$1") || return 1
  "$DRIVE_WORK/wmclose" "$w"
}
