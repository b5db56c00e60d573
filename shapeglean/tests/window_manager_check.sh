#!/usr/bin/env bash
# The desktop program's dialogs under real window managers, on an X server
# of its own: with the settings dialog open, a click on the main window
# leaves the dialog above the main window in the window manager's stacking
# order and with the focus, and the dialog names the main window as the
# window it belongs to (WM_TRANSIENT_FOR). Another program clicked a moment
# after the main window (from a twentieth of a second to a third, while the
# dialog takes the activation over or has just taken it) keeps the
# activation.
#
#   window_manager_check.sh PROGRAM [WINDOW_MANAGER...]
#
# Each window manager given (openbox, metacity, xfwm4 by default) that is
# installed is checked in turn, on a fresh X server, once it really runs
# there: it names its check window in _NET_SUPPORTING_WM_CHECK on the root
# window. A manager that cannot run on the test's X server (it exits, or
# never says it runs) is reported as skipped with its reason, never as a
# fault of the program. Exits 77 (skipped) when Xvfb, xdotool, xprop or
# xmessage (the other program) is missing, or when none of the managers
# runs.
set -euo pipefail

program=$(realpath "$1")
shift
managers=("$@")
((${#managers[@]})) || managers=(openbox metacity xfwm4)

for tool in Xvfb xdotool xprop xmessage; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
installed=()
for manager in "${managers[@]}"; do
  if command -v "$manager" >/dev/null; then installed+=("$manager"); fi
done
((${#installed[@]})) || { echo "skipped: none of ${managers[*]} is installed"; exit 77; }

cache=${XDG_CACHE_HOME:-$HOME/.cache}
work=$(mktemp -d)
# The window manager runs in a session of its own (with the bus it may
# have), ended as a whole; the X server and the program by their ids.
pids=()
wm_session=
# The X server goes first: the manager then ends on its own, and with it
# the bus it ran on; what is left of its session after a few seconds is
# ended.
stop_all() {
  local pid _
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
  if [[ -n "$wm_session" ]]; then
    for _ in $(seq 50); do
      [[ "$(ps -o stat= -p "$wm_session" 2>/dev/null)" == Z* || -z "$(ps -o pid= -p "$wm_session")" ]] && break
      sleep 0.1
    done
    kill -- "-$wm_session" 2>/dev/null || true
    wait "$wm_session" 2>/dev/null || true
  fi
  wm_session=
}
trap 'stop_all; rm -rf "$work"' EXIT

# Runs a command every tenth of a second until it succeeds, for at most
# $tries tries (a minute by default: a loaded machine starts programs slowly).
tries=600
until_true() {
  local _
  for _ in $(seq "$tries"); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The id of the visible window named exactly $1.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
found() { [[ -n "$(window_named "$1")" ]]; }
hex() { printf '0x%x' "$1"; }

# Whether the window manager stacks $2 above $1 (_NET_CLIENT_LIST_STACKING
# lists the windows bottom to top).
stacked_above() {
  local list below=-1 above=-1 i=0 id
  list=$(xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-fA-F]*')
  for id in $list; do
    [[ $((id)) -eq $1 ]] && below=$i
    [[ $((id)) -eq $2 ]] && above=$i
    i=$((i + 1))
  done
  ((below >= 0 && above > below))
}
active_is() {
  local active
  active=$(xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-fA-F]*' | head -n 1)
  [[ -n "$active" ]] && (($active == $1))
}
on_top_with_focus() { stacked_above "$1" "$2" && active_is "$2"; }

# The command that runs a window manager on the test's X server: without
# a session manager or compositing. xfwm4 reads its settings through
# xfconf, which needs a session bus: it gets one of its own.
manager_command() {
  case "$1" in
    openbox) echo openbox --sm-disable ;;
    metacity) echo metacity --sm-disable --no-composite ;;
    xfwm4) echo dbus-run-session -- xfwm4 --compositor=off --sm-client-disable ;;
    *) echo "$1" ;;
  esac
}

# Whether a window manager runs on $DISPLAY: the root window names a check
# window, and that window names itself (xprop answers 0 even when the
# property is missing, so its output is what tells).
manager_runs() {
  local id own
  id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-fA-F]*' | head -n 1)
  [[ -n "$id" ]] || return 1
  own=$(xprop -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-fA-F]*' | head -n 1)
  [[ -n "$own" ]] && ((own == id))
}
# Whether the manager's session still has its first process.
session_alive() { kill -0 "$wm_session" 2>/dev/null; }
started_or_ended() { manager_runs || ! session_alive; }

failures=0
ran=()
skipped=()
for manager in "${installed[@]}"; do
  echo "== $manager"
  read -r -a command <<<"$(manager_command "$manager")"
  if ! command -v "${command[0]}" >/dev/null; then
    echo "skipped: $manager needs ${command[0]}, which is not installed"
    skipped+=("$manager (no ${command[0]})")
    continue
  fi
  # A fresh file each time: the last server's number must not be read
  # before this one's redirection empties it.
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  if ! until_true test -s "$work/display"; then
    echo "skipped: the X server did not start"
    cat "$work/xvfb.log"
    exit 77
  fi
  export DISPLAY=":$(head -n 1 "$work/display")"
  setsid "${command[@]}" >"$work/wm.log" 2>&1 &
  wm_session=$!
  until_true started_or_ended || true
  if ! manager_runs || ! session_alive; then
    echo "skipped: $manager does not run on this X server:"
    sed 's/^/  /' "$work/wm.log"
    skipped+=("$manager (it did not start)")
    stop_all
    continue
  fi
  ran+=("$manager")
  # The window manager says it runs before it manages new windows.
  sleep 1

  # The program with a home, a temporary folder and a current directory of
  # its own, in English; the font caches of the user's home (a home without
  # them makes the program build them first, which takes long).
  mkdir -p "$work/home" "$work/cwd"
  mkdir -p -m 700 "$work/tmp"
  (cd "$work/cwd" && XDG_CACHE_HOME="$cache" HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/tmp" \
     LANG=C.UTF-8 \
     LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb exec "$program" >"$work/program.log" 2>&1) &
  program_pid=$!
  pids+=("$program_pid")
  if ! until_true found Shapeglean; then
    echo "the main window did not open; the program $(kill -0 "$program_pid" 2>/dev/null && echo runs || echo ended)," \
         "windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ' ')"
    cat "$work/program.log"
    exit 1
  fi
  main=$(window_named Shapeglean)
  tries=50 until_true active_is "$main" || true

  # The settings button (10,306 96x30 in the main window's layout).
  xdotool mousemove --window "$main" 58 321 click 1
  until_true found DetailDialog || { echo "the settings dialog did not open"; exit 1; }
  dialog=$(window_named DetailDialog)
  if xprop -id "$dialog" WM_TRANSIENT_FOR | grep -qi "$(hex "$main")"; then
    echo "ok: the dialog belongs to the main window"
  else
    echo "FAIL: the dialog's WM_TRANSIENT_FOR: $(xprop -id "$dialog" WM_TRANSIENT_FOR)"
    failures=$((failures + 1))
  fi
  tries=50 until_true on_top_with_focus "$main" "$dialog" || true

  # A click on the main window's file list beside the dialog, then time
  # for the window manager to act on it.
  xdotool mousemove --window "$main" 620 150 click 1
  sleep 1
  if tries=50 until_true on_top_with_focus "$main" "$dialog"; then
    echo "ok: after a click on the main window the dialog stays on top with the focus"
  else
    echo "FAIL: stacking $(xprop -root _NET_CLIENT_LIST_STACKING), active $(xprop -root _NET_ACTIVE_WINDOW)," \
         "main $(hex "$main"), dialog $(hex "$dialog")"
    failures=$((failures + 1))
  fi

  # Another program in the screen's corner, away from the program's
  # windows, without buttons (a click anywhere on it is a click on it).
  xmessage -buttons "" -geometry -0-0 "another program" >/dev/null 2>&1 &
  pids+=($!)
  until_true found xmessage || { echo "the other program did not open"; exit 1; }
  other=$(window_named xmessage)
  for pause in 0.05 0.1 0.15 0.2 0.25 0.3; do
    # From the other program back to the main window: the dialog answers
    # each such click (some managers refuse the first request).
    xdotool mousemove --window "$main" 620 150 click 1
    sleep 1
    if ! tries=50 until_true on_top_with_focus "$main" "$dialog"; then
      echo "FAIL: a click on the main window left the activation with $(xprop -root _NET_ACTIVE_WINDOW)" \
           "(main $(hex "$main"), dialog $(hex "$dialog"))"
      failures=$((failures + 1))
    fi
    xdotool mousemove --window "$main" 620 150 click 1 sleep "$pause" mousemove --window "$other" 10 10 click 1
    sleep 1
    if active_is "$other"; then
      echo "ok: the other program clicked $pause s after the main window keeps the activation"
    else
      echo "FAIL: the other program clicked $pause s after the main window lost the activation to" \
           "$(xprop -root _NET_ACTIVE_WINDOW) (main $(hex "$main"), dialog $(hex "$dialog"), other $(hex "$other"))"
      failures=$((failures + 1))
    fi
  done
  stop_all
done
((${#skipped[@]} == 0)) || echo "skipped managers: ${skipped[*]}"
if ((${#ran[@]} == 0)); then
  echo "skipped: none of ${installed[*]} runs on this X server"
  exit 77
fi
echo "checked under: ${ran[*]}"
((failures == 0))
