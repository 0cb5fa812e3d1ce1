#!/usr/bin/env bash
# Faults injected into the real program under Xvfb, one row each: a full disk,
# failing system calls, kills at every step of the save and at random
# moments, an unwritable file or folder, the end of a session, hostile files
# at start-up. Every row checks what a user would: the message shown, the old
# Numbers.txt byte for byte, what is left beside it, a later close that saves.
#   tests/faults/run.sh <program> [report.md]
# Needs root (mounts, chattr, strace on a running program). Rows whose means
# the machine does not allow are reported as SKIP with the reason.
# QUILLORA_FAULT_KILLS sets the number of random kills (default 300);
# QUILLORA_FAULT_SECTIONS a list of the functions below to run instead of all.
# QUILLORA_SIGNALS_SAVE=0 makes the session-end rows expected failures, for a
# program that does not yet close on SIGTERM, SIGHUP and SIGINT.
set -uo pipefail
source "$(dirname "$0")/drive.sh"

program=$(realpath "$1")
report=$(realpath -m "${2:-faults-report.md}")
kills=${QUILLORA_FAULT_KILLS:-300}
signals_save=${QUILLORA_SIGNALS_SAVE:-1}

work=$(mktemp -d /tmp/quillora-faults.XXXXXX)
mounts=()
immutable=()
cleanup() {
  drive_cleanup
  for f in "${immutable[@]}"; do chattr -i "$f" 2>/dev/null; done
  for m in "${mounts[@]}"; do [ -n "$m" ] && umount -l "$m" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

drive_init "$work" "$program"
start_x || exit 1
export DISPLAY=$X_DISPLAY

ROWS=()
failed=0
row() { # <section> <fault> <expected> <observed> <PASS|FAIL|XFAIL|SKIP|NOTE>
  ROWS+=("| $1 | $2 | $3 | $4 | $5 |")
  printf '%-5s %s: %s\n' "$5" "$2" "$4"
  [ "$5" = FAIL ] && failed=$((failed + 1))
  return 0
}

# --- files ----------------------------------------------------------------

# A file as the program writes it (so that a save with group 1 renamed
# "Typed" changes only that line); $1 = the length of group 6's name when
# not "Group 6" (to grow the file), $2 = the LottoNumber text.
NOTICE="Kept by the fault tests"
old_file() {
  local pad=${1:-0} lotto=${2:-49} k p
  {
    printf 'Copyright=\r\n%s\r\n' "$NOTICE"
    for k in $(seq 1 10); do
      if [ "$k" = 6 ] && [ "$pad" -gt 0 ]; then
        printf 'Name6=%s\r\n' "$(head -c "$pad" /dev/zero | tr '\0' 'n')"
      else
        printf 'Name%d=Group %d\r\n' "$k" "$k"
      fi
      for p in $(seq 1 6); do
        if [ "$k" = 1 ]; then printf 'Number%d=%d\r\n' "$p" $((p * 7)); else
          printf 'Number%d%s=%d\r\n' "$p" "$(printf "\\x$(printf %x $((95 + k)))")" $((k * 6 + p)); fi
      done
    done
    printf 'LottoNumber=%s' "$lotto"
  }
}

seventy_three_lines() { # the program's format: 72 CR LF, nothing else
  [ -f "$1" ] && [ "$(tr -cd '\n' <"$1" | wc -c)" = 72 ] && [ "$(tr -cd '\r' <"$1" | wc -c)" = 72 ] &&
    [ "$(grep -c $'\r$' "$1")" = 72 ]
}

beside() { # what is in the folder apart from Numbers.txt and $2
  (cd "$1" && ls -A | grep -v -x -e Numbers.txt -e "${2:-}" | tr '\n' ' ')
}

n_dirs=0
new_dir() { # a fresh folder in DIR
  n_dirs=$((n_dirs + 1))
  DIR="$work/d$n_dirs"
  mkdir -p "$DIR"
}

# --- one failing save -----------------------------------------------------

# save_fault <section> <fault> <expected message> <folder> <fault on> <fault off> [ignore] [check]
# The folder holds Numbers.txt; the program starts, the name of group 1 is
# typed, "fault on" runs, the close must show the message and keep the window,
# the old file and nothing beside it (but "ignore"); "check", if given, must
# hold after the failed close; after "fault off" a close must save.
save_fault() {
  local section=$1 fault=$2 message=$3 dir=$4 on=$5 off=$6 ignore=${7:-} check=${8:-}
  local old="$work/old.$n_dirs" observed verdict=PASS
  cp "$dir/Numbers.txt" "$old"
  app_start "$dir"
  if [ "$(wait_main_or_box "$APP_PID" 20)" != main ]; then
    row "$section" "$fault" "$message" "no main window at start" FAIL
    app_kill
    return
  fi
  type_name "$APP_PID" Typed
  if ! eval "$on"; then
    row "$section" "$fault" "$message" "could not set up the fault" FAIL
    app_kill
    eval "$off"
    return
  fi
  request_close "$APP_PID"
  wait_box "$APP_PID" 15
  observed="box \"$BOX_TEXT\""
  [ "$BOX_TEXT" = "$message" ] || verdict=FAIL
  if running "$APP_PID" && main_window "$APP_PID" >/dev/null; then
    observed+=", window open"
  else
    observed+=", window gone"
    verdict=FAIL
  fi
  if cmp -s "$old" "$dir/Numbers.txt"; then observed+=", old file identical"; else
    observed+=", OLD FILE CHANGED"
    verdict=FAIL
  fi
  local left
  left=$(beside "$dir" "$ignore")
  if [ -z "$left" ]; then observed+=", nothing beside it"; else
    observed+=", left beside it: $left"
    verdict=FAIL
  fi
  if [ -n "$check" ] && ! eval "$check"; then
    # the call was counted off by one (an extra wake-up write): try again
    if [ "${SAVE_FAULT_TRIES:-1}" -gt 1 ]; then
      cp "$work/strace.log" "$work/missed.$n_dirs.log"
      eval "$off"
      app_kill
      return 2
    fi
    observed+=" (BUT THE FAULT MISSED THE SAVE)"
    verdict=FAIL
  fi
  eval "$off"
  request_close "$APP_PID"
  app_wait_exit 15
  if [ "$APP_EXIT" = 0 ] && grep -q $'^Name1=Typed\r$' "$dir/Numbers.txt" && seventy_three_lines "$dir/Numbers.txt"; then
    observed+="; then a close saved (exit 0)"
  else
    observed+="; then the close did not save (exit $APP_EXIT)"
    verdict=FAIL
    app_kill
  fi
  row "$section" "$fault" "box \"$message\"; old file kept; later close saves" "$observed" "$verdict"
}

# --- the first start: no file yet ----------------------------------------
# Also gives the maker's notice, so that the old files here are the
# program's own format.
first_start() {
  local dir verdict=PASS observed
  new_dir; dir=$DIR
  app_start "$dir"
  if [ "$(wait_main_or_box "$APP_PID" 20)" != box ]; then
    row start-up "no Numbers.txt (first start)" "-" "no box at start" FAIL
    app_kill
    return 1
  fi
  dismiss_box "$APP_PID"
  observed="box \"$BOX_TEXT\""
  [ "$BOX_TEXT" = "Cannot open file Numbers.txt." ] || verdict=FAIL
  wait_for "main_window $APP_PID >/dev/null" 10
  request_close "$APP_PID"
  app_wait_exit 15
  if [ "$APP_EXIT" = 0 ] && seventy_three_lines "$dir/Numbers.txt"; then
    observed+=", close wrote 73 lines (exit 0)"
    NOTICE=$(sed -n '2s/\r$//p' "$dir/Numbers.txt")
  else
    observed+=", no file written (exit $APP_EXIT)"
    verdict=FAIL
  fi
  row start-up "no Numbers.txt (first start)" "box \"Cannot open file Numbers.txt.\"; written at close" "$observed" "$verdict"
}

# --- a full disk ----------------------------------------------------------
# tmpfs counts whole 4 KiB pages. The old file is sized so that the new one
# is 4096 k + 1 bytes: k pages free is then exactly one byte short of it.
full_disk() {
  local probe="$work/probe"
  mkdir -p "$probe"
  if ! mount -t tmpfs -o size=1m tmpfs "$probe" 2>/dev/null; then
    row disk "full disk" "-" "mount not allowed here; the strace ENOSPC rows stand in" SKIP
    return
  fi
  umount "$probe"
  # the new file is the old one less two bytes ("Group 1" -> "Typed")
  local base pad size pages
  base=$(old_file 0 | wc -c)
  pad=$((((10 - base) % 4096 + 4096) % 4096 + 8192)) # base - 7 + pad - 2 = 1 (mod 4096)
  size=$((base - 7 + pad - 2))
  pages=$(((size - 1) / 4096))
  local case free label
  for case in 0 100 short; do
    local dir
    new_dir; dir=$DIR
    mount -t tmpfs -o size=256k tmpfs "$dir" && mounts+=("$dir")
    old_file "$pad" >"$dir/Numbers.txt"
    case $case in
    0) label="0 bytes free" free=0 ;;
    100) label="100 bytes free (less than a page: none to tmpfs)" free=100 ;;
    short) label="$((size - 1)) bytes free, one byte short of the $size-byte new file" free=$((pages * 4096)) ;;
    esac
    save_fault disk "$label" "Stream write error." "$dir" "fill_to '$dir' $free" "rm -f '$dir/filler'" filler
    umount "$dir" && mounts=("${mounts[@]/$dir/}")
  done
}

# fill_to <dir> <bytes free>: a filler file takes the rest of the tmpfs.
fill_to() {
  local avail
  avail=$(($(stat -f -c '%a * %S' "$1")))
  local take=$((avail - $2))
  [ "$take" -lt 0 ] && return 1
  head -c "$take" /dev/zero >"$1/filler" 2>/dev/null
  [ "$(($(stat -f -c '%a * %S' "$1")))" -le "$2" ]
}

# --- failing system calls -------------------------------------------------
# strace attaches to the running program for the close and makes one system
# call of the save fail. Which call of its kind that is comes from a trace of
# a close that works (write: the third write of the main thread; the first
# two wake the event loop); the failing trace must show the injection on the
# new file or the row fails.

STRACE_PID=
strace_on() { # <strace options...>
  strace -p "$APP_PID" -y -o "$work/strace.log" "$@" 2>>"$work/strace.err" &
  STRACE_PID=$!
  started "$STRACE_PID" strace
  wait_for "grep -qs '^TracerPid:[[:space:]]*[1-9]' /proc/$APP_PID/status" 5
}
strace_off() {
  [ -n "$STRACE_PID" ] || return 0
  kill "$STRACE_PID" 2>/dev/null
  wait "$STRACE_PID" 2>/dev/null
  STRACE_PID=
  wait_for "grep -qs '^TracerPid:[[:space:]]*0' /proc/$APP_PID/status || ! running $APP_PID" 5
}
traced_calls="openat,write,fdatasync,linkat,rename,renameat2"

# save_calls: a close traced without faults; prints "call#n" for each call of
# the save, in order (n counts the calls of that name from the attach).
save_calls() {
  local dir
  new_dir; dir=$DIR
  old_file >"$dir/Numbers.txt"
  app_start "$dir"
  [ "$(wait_main_or_box "$APP_PID" 20)" = main ] || { app_kill; return 1; }
  type_name "$APP_PID" Typed
  strace_on -e trace=$traced_calls
  request_close "$APP_PID"
  app_wait_exit 15
  wait "$STRACE_PID" 2>/dev/null
  STRACE_PID=
  awk -F'(' '/^[a-z0-9]+\(/ {
      n[$1]++
      # the save first reads the file again (O_RDONLY): not the writing
      if ($0 ~ /O_TMPFILE|\(deleted\)|Numbers\.txt/ && $0 !~ /O_RDONLY/) { printf "%s#%d ", $1, n[$1]; seen = 1; next }
      if (seen && !after) { printf "after#%s#%d ", $1, n[$1]; after = 1 }
    }' "$work/strace.log"
}

injected_on_save() { grep '(INJECTED)' "$work/strace.log" | head -1 | grep -qE 'O_TMPFILE|\(deleted\)|Numbers\.txt'; }

syscall_faults() {
  local calls
  calls=$(save_calls) || { row syscalls "trace of a save" "-" "the program did not close" FAIL; return; }
  echo "      the save, call by call: $calls"
  SAVE_CALLS=$calls
  local call err n message when
  for call in openat write fdatasync linkat rename renameat2; do
    n=$(grep -o "\b$call#[0-9]*" <<<"$calls" | head -1 | cut -d'#' -f2)
    if [ -z "$n" ]; then
      row syscalls "$call fails" "-" "the save does not call $call (Qt's QSaveFile uses linkat and rename)" NOTE
      continue
    fi
    for err in ENOSPC EIO EACCES; do
      case $call in
      write | fdatasync) message="Stream write error." ;;
      *) message="Cannot create file Numbers.txt." ;;
      esac
      # from the save's first call of the kind on, except write: a failing
      # write to the event loop's own pipe would stop the program from waking
      when="$n+"
      [ "$call" = write ] && when=$n
      local dir
      local tries
      for tries in 3 2 1; do
        new_dir; dir=$DIR
        old_file >"$dir/Numbers.txt"
        SAVE_FAULT_TRIES=$tries save_fault syscalls "$call fails with $err (call $when)" "$message" "$dir" \
          "strace_on -e trace=$call -e inject=$call:error=$err:when=$when" strace_off "" injected_on_save
        [ $? = 2 ] || break
        echo "      the injection missed the save; again"
      done
    done
  done
}

# --- a kill at each step of the save, and at random moments ----------------

kill_steps() {
  local calls=${SAVE_CALLS:-}
  [ -n "$calls" ] || return
  local step call n expected dir old new observed verdict left
  for step in $calls; do
    call=${step%#*}
    n=${step##*#}
    expected=old
    case $step in
    rename#*) expected="old, the new file left beside it under a temporary name" ;;
    after#*)
      call=${call#after#}
      expected=new
      ;;
    esac
    new_dir; dir=$DIR
    old_file >"$dir/Numbers.txt"
    old="$work/old.kill.$n_dirs"
    cp "$dir/Numbers.txt" "$old"
    app_start "$dir"
    if [ "$(wait_main_or_box "$APP_PID" 20)" != main ]; then
      row kill "SIGKILL at $step" "$expected" "no main window" FAIL
      app_kill
      continue
    fi
    type_name "$APP_PID" Typed
    strace_on -e trace=$call -e inject=$call:signal=KILL:when=$n
    request_close "$APP_PID"
    app_wait_exit 15
    wait "$STRACE_PID" 2>/dev/null
    STRACE_PID=
    verdict=PASS
    observed="exit $APP_EXIT"
    [ "$APP_EXIT" = 137 ] || verdict=FAIL
    if cmp -s "$old" "$dir/Numbers.txt"; then observed+=", old file"; got=old
    elif grep -q $'^Name1=Typed\r$' "$dir/Numbers.txt" && seventy_three_lines "$dir/Numbers.txt"; then
      observed+=", new file"; got=new
    else observed+=", FILE NEITHER OLD NOR NEW"; got=torn; fi
    left=$(beside "$dir")
    [ -n "$left" ] && observed+=", beside it: $left"
    case $expected in
    old) [ "$got" = old ] && [ -z "$left" ] || verdict=FAIL ;;
    new) [ "$got" = new ] && [ -z "$left" ] || verdict=FAIL ;;
    *) [ "$got" = old ] || verdict=FAIL ;;
    esac
    row kill "SIGKILL on entering $call (call $n)" "$expected" "$observed" "$verdict"
  done
}

# Many programs at once, each in its own folder, each killed at a random
# moment of its close: from the request to twice the time the save takes to
# begin (the new file's time tells when it was written).
random_kills() {
  [ "$kills" -gt 0 ] || return
  local big=40000 dir old new t0 took saved_at
  dir="$work/kill-calibrate"
  mkdir -p "$dir"
  old_file $big " 049" >"$dir/Numbers.txt"
  old="$work/old.random"
  cp "$dir/Numbers.txt" "$old"
  app_start "$dir"
  [ "$(wait_main_or_box "$APP_PID" 20)" = main ] || { row kill "random kills" "-" "no main window" FAIL; app_kill; return; }
  t0=$(now_ms)
  request_close "$APP_PID"
  app_wait_exit 15
  took=$(($(now_ms) - t0))
  saved_at=$(($(stat -c %.3Y "$dir/Numbers.txt" | tr -d .) - t0))
  new="$work/new.random"
  cp "$dir/Numbers.txt" "$new"
  if cmp -s "$old" "$new" || ! seventy_three_lines "$new"; then
    row kill "random kills" "-" "the calibrating close did not write the new file" FAIL
    return
  fi
  local spread=$((saved_at * 2 + 10))
  echo "      a close takes $took ms, its file is written after $saved_at ms; kills land 0..$spread ms after the request"

  local parallel=16 i j start=$(now_ms)
  local -a dirs=()
  for ((i = 0; i < kills; i += parallel)); do
    local batch=()
    for ((j = i; j < i + parallel && j < kills; j++)); do
      dir="$work/kill$j"
      mkdir -p "$dir"
      cp "$old" "$dir/Numbers.txt"
      dirs+=("$dir")
      batch+=("$dir")
    done
    for dir in "${batch[@]}"; do
      (
        app_start "$dir"
        [ "$(wait_main_or_box "$APP_PID" 30)" = main ] || { app_kill; echo nowindow >"$dir/.outcome"; exit; }
        delay=$(((RANDOM * 32768 + RANDOM) % (spread * 1000)))
        request_close "$APP_PID"
        sleep "$((delay / 1000000)).$(printf %06d $((delay % 1000000)))"
        kill -9 "$APP_PID" 2>/dev/null
        wait "$APP_LAUNCH" 2>/dev/null
        echo "$delay" >"$dir/.outcome"
      ) &
    done
    wait
  done
  local n_old=0 n_new=0 n_torn=0 n_left=0 n_lost=0 f
  for dir in "${dirs[@]}"; do
    if [ "$(cat "$dir/.outcome" 2>/dev/null)" = nowindow ]; then n_lost=$((n_lost + 1)); continue; fi
    rm -f "$dir/.outcome"
    f="$dir/Numbers.txt"
    if cmp -s "$f" "$old"; then n_old=$((n_old + 1))
    elif cmp -s "$f" "$new"; then n_new=$((n_new + 1))
    else n_torn=$((n_torn + 1)); fi
    [ -n "$(beside "$dir")" ] && n_left=$((n_left + 1))
  done
  local verdict=PASS
  [ "$n_torn" = 0 ] && [ "$n_lost" = 0 ] && [ $((n_old + n_new)) = "$kills" ] || verdict=FAIL
  row kill "$kills kill -9 at random moments of a close ($((($(now_ms) - start) / 1000)) s)" \
    "always the old or the new file, each 73 lines" \
    "old $n_old, new $n_new, neither $n_torn; a temporary file left beside it $n_left times" "$verdict"
}

# --- an unwritable file or folder -----------------------------------------

unwritable() {
  local dir
  new_dir; dir=$DIR
  old_file >"$dir/Numbers.txt"
  if mount --bind "$dir" "$dir" 2>/dev/null; then
    mounts+=("$dir")
    save_fault unwritable "folder on a read-only bind mount" "Cannot create file Numbers.txt." "$dir" \
      "mount -o remount,bind,ro '$dir'" "mount -o remount,bind,rw '$dir'"
    umount "$dir"
  else
    row unwritable "read-only bind mount" "-" "bind mounts not allowed here" SKIP
  fi

  new_dir; dir=$DIR
  old_file >"$dir/Numbers.txt"
  if chattr +i "$dir/Numbers.txt" 2>/dev/null; then
    chattr -i "$dir/Numbers.txt"
    immutable+=("$dir/Numbers.txt")
    save_fault unwritable "chattr +i Numbers.txt" "Cannot create file Numbers.txt." "$dir" \
      "chattr +i '$dir/Numbers.txt'" "chattr -i '$dir/Numbers.txt'"
    new_dir; dir=$DIR
    old_file >"$dir/Numbers.txt"
    immutable+=("$dir")
    save_fault unwritable "chattr +i on the folder" "Cannot create file Numbers.txt." "$dir" \
      "chattr +i '$dir'" "chattr -i '$dir'"
  else
    row unwritable "chattr +i" "-" "the file system here has no immutable flag" SKIP
  fi
}

# --- the end of a session -------------------------------------------------

session_end() {
  local sig during dir old observed verdict expected
  for during in use roll; do
    for sig in TERM HUP INT; do
      new_dir; dir=$DIR
      old_file >"$dir/Numbers.txt"
      old="$work/old.sig.$n_dirs"
      cp "$dir/Numbers.txt" "$old"
      app_start "$dir"
      if [ "$(wait_main_or_box "$APP_PID" 20)" != main ]; then
        row session "SIG$sig during $during" "-" "no main window" FAIL
        app_kill
        continue
      fi
      type_name "$APP_PID" Typed
      [ "$during" = roll ] && start_roll "$APP_PID" && sleep 0.2
      kill -"$sig" "$APP_PID"
      app_wait_exit 15
      observed="exit $APP_EXIT"
      if grep -q $'^Name1=Typed\r$' "$dir/Numbers.txt" && seventy_three_lines "$dir/Numbers.txt"; then
        observed+=", typed change saved"
        [ "$APP_EXIT" = 0 ] && verdict=PASS || verdict=FAIL
      elif cmp -s "$old" "$dir/Numbers.txt"; then
        observed+=", change lost, old file whole"
        verdict=FAIL
      else
        observed+=", FILE DAMAGED"
        verdict=FAIL
      fi
      [ -n "$(beside "$dir")" ] && observed+=", beside it: $(beside "$dir")" && verdict=FAIL
      [ "$verdict" = FAIL ] && [ "$signals_save" = 0 ] && [[ "$observed" != *DAMAGED* ]] && verdict=XFAIL
      row session "SIG$sig during $([ $during = use ] && echo "normal use" || echo "a roll")" \
        "closes as by its close box: saved, exit 0" "$observed" "$verdict"
    done
  done

  # the X server goes away: Qt ends the program itself
  start_x || return
  local x_gone=$X_PID
  new_dir; dir=$DIR
  old_file >"$dir/Numbers.txt"
  old="$work/old.x"
  cp "$dir/Numbers.txt" "$old"
  DISPLAY=$X_DISPLAY app_start "$dir"
  if [ "$(DISPLAY=$X_DISPLAY wait_main_or_box "$APP_PID" 20)" = main ]; then
    DISPLAY=$X_DISPLAY type_name "$APP_PID" Typed
    kill "$x_gone"
    app_wait_exit 15
    observed="exit $APP_EXIT"
    verdict=NOTE
    if cmp -s "$old" "$dir/Numbers.txt"; then observed+=", change lost, old file whole"
    else observed+=", file changed"; verdict=FAIL; fi
    [ "$APP_EXIT" = hung ] && verdict=FAIL
    row session "the X server goes away" "cannot be saved: Qt ends the program (exit 1) when its display connection breaks, no window event comes first" "$observed" "$verdict"
  else
    row session "the X server goes away" "-" "no main window" FAIL
    app_kill
  fi
  kill "$x_gone" 2>/dev/null
  wait "$x_gone" 2>/dev/null
}

# --- hostile files at start-up --------------------------------------------
# hostile <name> <expected box or -> <after the close: kept|written|a check> <folder>
# The program starts under /usr/bin/time for its peak memory; start-up is the
# time until its main window is on screen, a box at start dismissed.
hostile() {
  local name=$1 expect_box=$2 after=$3 dir=$4
  local before t0 t_window observed verdict=PASS state expected
  before=$(ls -la --time-style=+ "$dir" | md5sum)
  t0=$(now_ms)
  app_start "$dir" /usr/bin/time -f '%M' -o "$work/time.out"
  state=$(wait_main_or_box "$APP_PID" 30)
  if [ "$state" = box ]; then
    dismiss_box "$APP_PID"
    observed="box \"$BOX_TEXT\""
    [ "$BOX_TEXT" = "$expect_box" ] || verdict=FAIL
    wait_for "main_window $APP_PID >/dev/null" 30
  elif [ "$state" = main ]; then
    observed="no box"
    [ "$expect_box" = - ] || verdict=FAIL
  else
    observed="nothing on screen in 30 s"
    verdict=FAIL
  fi
  t_window=$(($(now_ms) - t0))
  main_window "$APP_PID" >/dev/null && request_close "$APP_PID"
  app_wait_exit 30
  local rss
  rss=$(($(tail -1 "$work/time.out" 2>/dev/null || echo 0) / 1024))
  observed+="; up in $((t_window / 1000)).$((t_window % 1000 / 100)) s, peak $rss MB, exit $APP_EXIT"
  [ "$APP_EXIT" = 0 ] || verdict=FAIL
  [ "$t_window" -lt 20000 ] || verdict=FAIL
  [ "$rss" -lt 400 ] || verdict=FAIL
  case $after in
  kept)
    expected="left alone at close"
    if [ "$(ls -la --time-style=+ "$dir" | md5sum)" = "$before" ]; then observed+="; left alone"; else
      observed+="; CHANGED"
      verdict=FAIL
    fi
    ;;
  written)
    expected="73 lines written at close"
    if seventy_three_lines "$dir/Numbers.txt"; then observed+="; 73 lines written"; else
      observed+="; NOT WRITTEN"
      verdict=FAIL
    fi
    ;;
  *)
    expected=$AFTER_NOTE
    if eval "$after"; then observed+="; as expected"; else
      observed+="; NOT AS EXPECTED"
      verdict=FAIL
    fi
    ;;
  esac
  [ "$expect_box" = - ] && expect_box="no box" || expect_box="box \"$expect_box\""
  row start-up "$name" "$expect_box; $expected" "$observed" "$verdict"
}

# with_line <file> <key> <value file>: the file with that key's line replaced
with_line() {
  local n
  n=$(grep -n -m1 "^$2=" "$1" | cut -d: -f1)
  head -n $((n - 1)) "$1"
  printf '%s=' "$2"
  cat "$3"
  printf '\r\n'
  tail -n +$((n + 1)) "$1"
}

hostile_files() {
  local dir std mib
  std="$work/standard.txt"
  old_file >"$std"
  mib="$work/mib"

  new_dir; dir=$DIR; : >"$dir/Numbers.txt"
  hostile "empty" "'' is not a valid integer value." written "$dir"

  new_dir; dir=$DIR; truncate -s 1G "$dir/Numbers.txt"
  hostile "1 GiB sparse (all NUL)" "'' is not a valid integer value." written "$dir"

  new_dir; dir=$DIR; cp "$program" "$dir/Numbers.txt"
  hostile "binary (the program itself, $(($(stat -c %s "$program") / 1024)) KiB)" "'' is not a valid integer value." written "$dir"

  new_dir; dir=$DIR; head -c 1048576 /dev/urandom | tr -d '\000' >"$dir/Numbers.txt"
  hostile "1 MiB of random bytes, no NUL" "'' is not a valid integer value." written "$dir"

  new_dir; dir=$DIR; { head -c 10 "$std"; printf '\0'; tail -c +12 "$std"; } >"$dir/Numbers.txt"
  AFTER_NOTE="the text after the NUL ignored: groups saved empty"
  hostile "NUL at byte 10" "'' is not a valid integer value." "grep -q \$'^Name2=\\r\$' '$dir/Numbers.txt'" "$dir"

  new_dir; dir=$DIR; printf 'J\xf6rg \x80' >"$mib"; with_line "$std" Name1 "$mib" >"$dir/Numbers.txt"
  AFTER_NOTE="read as Windows-1252, saved as UTF-8 \"Jörg €\""
  hostile "invalid UTF-8 (a Windows-1252 name)" - "grep -q \$'^Name1=J\\xc3\\xb6rg \\xe2\\x82\\xac\\r\$' '$dir/Numbers.txt'" "$dir"

  new_dir; dir=$DIR; { printf '\xef\xbb\xbf'; tail -n +3 "$std"; } >"$dir/Numbers.txt"
  AFTER_NOTE="the first line read past the mark"
  hostile "a BOM, no header lines" - "grep -q \$'^Name1=Group 1\\r\$' '$dir/Numbers.txt'" "$dir"

  new_dir; dir=$DIR; { cat "$std"; printf '\r\n'; for i in $(seq 1 10000); do printf 'Line %d of no interest\r\n' "$i"; done; } >"$dir/Numbers.txt"
  hostile "10,000 lines" - written "$dir"

  # past the longest value a file may hold: refused as a whole, never replaced
  new_dir; dir=$DIR; head -c 1048576 /dev/zero | tr '\0' n >"$mib"; with_line "$std" Name6 "$mib" >"$dir/Numbers.txt"
  hostile "one 1 MiB line (a name)" \
    "Numbers.txt was not loaded: the value of Name6 is longer than 32,767 characters, the most a value may hold." \
    kept "$dir"

  new_dir; dir=$DIR; head -c 1048576 /dev/zero | tr '\0' 7 >"$mib"; with_line "$std" LottoNumber "$mib" | head -c -2 >"$dir/Numbers.txt"
  hostile "one 1 MiB line (LottoNumber)" \
    "Numbers.txt was not loaded: the value of LottoNumber is longer than 32,767 characters, the most a value may hold." \
    kept "$dir"

  new_dir; dir=$DIR; mkdir "$dir/Numbers.txt"
  hostile "a folder named Numbers.txt" "Cannot open file Numbers.txt." kept "$dir"

  new_dir; dir=$DIR
  # the device /dev/zero is, made here, so that a fault cannot harm the real one
  if mknod "$dir/zero" c 1 5 2>/dev/null; then
    ln -s zero "$dir/Numbers.txt"
    hostile "a link to /dev/zero (a node 1,5 made here)" "Cannot open file Numbers.txt." kept "$dir"
  else
    row start-up "a link to /dev/zero" "-" "mknod not allowed here" SKIP
  fi

  new_dir; dir=$DIR; mkfifo "$dir/Numbers.txt"
  hostile "a named pipe" "Cannot open file Numbers.txt." kept "$dir"
}

# --- the table ------------------------------------------------------------

t_start=$(now_ms)
for section in ${QUILLORA_FAULT_SECTIONS:-first_start full_disk syscall_faults kill_steps random_kills unwritable session_end hostile_files}; do
  "$section"
done

{
  echo "# Faults injected into the real program"
  echo
  echo "Program: \`$program\`; $(date -u '+%Y-%m-%d %H:%M UTC'); $((($(now_ms) - t_start) / 1000)) s."
  echo
  echo "| Section | Fault | Expected | Observed | Result |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${ROWS[@]}"
} >"$report"
echo "faults: ${#ROWS[@]} rows, $failed failed; table in $report"
[ "$failed" = 0 ]
