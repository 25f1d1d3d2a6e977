#!/usr/bin/env bash
# The control panel under a real window manager (openbox) on a private Xvfb:
# a normal window with a minimize and a close box and a taskbar entry, kept
# above the main window, and the main window's "Show control playing panel"
# brings it back from minimized.
# Usage: panel_wm_test.sh KELVROPLAY
set -uo pipefail

binary=${1:?usage: panel_wm_test.sh KELVROPLAY}
timeout=30
test_name=panel_wm
fail_logs=app.log
wm_pid=
app_pid=

# shellcheck source=SCRIPTDIR/xvfb.sh
. "$(dirname "$0")/xvfb.sh"

stop_programs() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
}

require_tools Xvfb xdotool xdpyinfo xprop xwininfo openbox
[ -x "$binary" ] || fail "no program at $binary"

work=$(mktemp -d) || fail "mktemp"
start_xvfb || fail "could not start Xvfb"

# Polls `$@` until it succeeds, for at most $timeout seconds.
wait_until() {
    local deadline=$((SECONDS + timeout))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
mkdir -p "$work/config" "$work/xdg-runtime" "$work/cache" "$work/run" || fail "mkdir"
chmod 700 "$work/xdg-runtime"
XDG_CONFIG_HOME="$work/config" openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!
wait_until wm_running || fail "openbox did not start: $(cat "$work/wm.log")"

cp "$binary" "$work/run/kelvroplay" || fail "copy program"
(
    cd "$work/run" &&
    exec env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/xdg-runtime" XDG_CACHE_HOME="$work/cache" \
        XDG_CONFIG_HOME="$work/config" ./kelvroplay
) >"$work/app.log" 2>&1 &
app_pid=$!

# Sets found to the one visible window of the program titled $1.
find_window() {
    found=$(xdotool search --all --onlyvisible --pid "$app_pid" --name "^$1\$" 2>/dev/null)
    [ -n "$found" ] && [ "$(wc -l <<<"$found")" -eq 1 ]
}
wait_until find_window "$title" || fail "no main window within ${timeout}s"
main=$found
wait_until find_window Playing || fail "no control panel within ${timeout}s"
panel=$found

# 1. What the window manager makes of it.
# A list, most specific first; a tool window is UTILITY with NORMAL after it.
type=$(xprop -id "$panel" _NET_WM_WINDOW_TYPE)
[ "$(sed 's/.* = //; s/,.*//' <<<"$type")" = _NET_WM_WINDOW_TYPE_NORMAL ] || fail "panel type: $type"
grep -q -e _UTILITY -e _DIALOG <<<"$type" && fail "panel type: $type"
allowed() { xprop -id "$panel" _NET_WM_ALLOWED_ACTIONS | grep -q "$1"; }
wait_until allowed _NET_WM_ACTION_CLOSE || fail "panel actions: $(xprop -id "$panel" _NET_WM_ALLOWED_ACTIONS)"
for action in _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_CLOSE; do
    allowed "$action" || fail "panel: $action not allowed: $(xprop -id "$panel" _NET_WM_ALLOWED_ACTIONS)"
done
allowed _NET_WM_ACTION_MAXIMIZE && fail "panel: maximize allowed: $(xprop -id "$panel" _NET_WM_ALLOWED_ACTIONS)"
state() { xprop -id "$panel" _NET_WM_STATE; }
state | grep -q _NET_WM_STATE_ABOVE || fail "panel not kept above: $(state)"
state | grep -q _NET_WM_STATE_SKIP_TASKBAR && fail "panel has no taskbar entry: $(state)"

# 2. Above the main window, also once the main window is active.
panel_above_main() {
    local order
    order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*#//; s/,/ /g')
    local i=0 im= ip=
    for id in $order; do
        i=$((i + 1))
        [ "$((id))" -eq "$main" ] && im=$i
        [ "$((id))" -eq "$panel" ] && ip=$i
    done
    [ -n "$im" ] && [ -n "$ip" ] && [ "$ip" -gt "$im" ]
}
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || fail "could not activate the main window"
wait_until panel_above_main || fail "panel below the main window: $(xprop -root _NET_CLIENT_LIST_STACKING)"

# 3. Minimized, then brought back by the main window's button.
hidden() { state | grep -q _NET_WM_STATE_HIDDEN; }
shown() { ! hidden && xwininfo -id "$panel" | grep -q 'Map State: IsViewable'; }
xdotool windowminimize "$panel" || fail "could not minimize the panel"
wait_until hidden || fail "the panel did not minimize: $(state)"
eval "$(xdotool getwindowgeometry --shell "$main")"
menu=$((HEIGHT - 407))
[ "$menu" -gt 0 ] || fail "main window is ${WIDTH}x$HEIGHT, expected 402 x (407 + menu)"
xdotool mousemove --window "$main" 200 $((menu + 334)) click 1  # "Show control playing panel"
wait_until shown || fail "the button did not bring the minimized panel back: $(state)"
wait_until panel_above_main || fail "the panel came back below the main window"

kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "panel_wm: OK"
