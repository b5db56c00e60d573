#!/usr/bin/env bash
# The desktop program's dialogs under real window managers, on an X server
# of its own: with the settings dialog open, a click on the main window
# leaves the dialog above the main window in the window manager's stacking
# order and with the focus, and the dialog names the main window as the
# window it belongs to (WM_TRANSIENT_FOR).
#
#   window_manager_check.sh PROGRAM [WINDOW_MANAGER...]
#
# Each window manager given (openbox, metacity, xfwm4 by default) that is
# installed is checked in turn. Exits 77 (skipped) when Xvfb, xdotool,
# xprop or every one of the window managers is missing.
set -euo pipefail

program=$(realpath "$1")
shift
managers=("$@")
((${#managers[@]})) || managers=(openbox metacity xfwm4)

for tool in Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
installed=()
for manager in "${managers[@]}"; do
  if command -v "$manager" >/dev/null; then installed+=("$manager"); fi
done
((${#installed[@]})) || { echo "skipped: none of ${managers[*]} is installed"; exit 77; }

cache=${XDG_CACHE_HOME:-$HOME/.cache}
work=$(mktemp -d)
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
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

failures=0
for manager in "${installed[@]}"; do
  echo "== $manager"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  until_true test -s "$work/display" || { echo "no X server"; exit 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
  case "$manager" in
    openbox) openbox --sm-disable >"$work/wm.log" 2>&1 & ;;
    metacity) metacity --sm-disable --no-composite >"$work/wm.log" 2>&1 & ;;
    xfwm4) xfwm4 --compositor=off --sm-client-disable >"$work/wm.log" 2>&1 & ;;
    *) "$manager" >"$work/wm.log" 2>&1 & ;;
  esac
  pids+=($!)
  until_true xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || { echo "$manager did not start"; exit 1; }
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
  stop_all
done
((failures == 0))
