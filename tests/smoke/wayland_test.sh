#!/usr/bin/env bash
# The real program on a Wayland session: a headless weston with XWayland.
# 1. With WAYLAND_DISPLAY and DISPLAY both set and no platform chosen, the
#    windows go to the X display (where the control panel can be placed):
#    the restored list shows there, Play on the media keys' bus plays the tone, the close
#    box saves the list.
# 2. With -platform wayland: native Wayland starts, takes a second start's
#    hand-over with an activation token, and saves
#    it on SIGTERM without a crash.
# Skipped (77) where weston is not installed, except in CI, which has it.
# Usage: wayland_test.sh KELVROPLAY WM_DELETE_HELPER MAKE_TONE
set -uo pipefail

binary=${1:?usage: wayland_test.sh KELVROPLAY WM_DELETE_HELPER MAKE_TONE}
wm_delete=${2:?}
make_tone=${3:?}
test_name=wayland
fail_logs='*.log'
app_pid=
weston_pid=
bus_pid=
window_timeout=15
exit_timeout=10

# shellcheck source=SCRIPTDIR/xvfb.sh
. "$(dirname "$0")/xvfb.sh"

stop_programs() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
}

if ! command -v weston >/dev/null || ! command -v Xwayland >/dev/null; then
    [ "${CI:-}" = true ] && fail "weston or Xwayland is not installed (scripts/setup.sh installs them)"
    echo "wayland: SKIP (weston or Xwayland is not installed)"
    exit 77
fi
require_tools xdotool cmp playerctl dbus-daemon
[ -x "$binary" ] || fail "no program at $binary"

work=$(mktemp -d) || fail "mktemp"
mkdir -p "$work/run" "$work/state" "$work/cache" "$work/config" "$work/media" "$work/rt" || fail "mkdir"
chmod 700 "$work/rt"
cp "$binary" "$work/run/kelvroplay" || fail "copy program"
tone="$work/media/tone.wav"
XDG_CACHE_HOME="$work/cache" "$make_tone" "$tone" wav 20 || fail "could not generate $tone"

# The compositor's X server takes the first free display number and says
# which in its log.
(
    cd "$work" &&
    exec env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/rt" \
        weston --backend=headless-backend.so --xwayland --socket=kelvro-test --idle-time=0
) >"$work/weston.log" 2>&1 &
weston_pid=$!
x_display=
for _ in $(seq 100); do
    x_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -n1)
    [ -n "$x_display" ] && break
    kill -0 "$weston_pid" 2>/dev/null || fail "weston ended at start"
    sleep 0.1
done
[ -n "$x_display" ] || fail "weston's X server did not start within 10 s"
export DISPLAY=$x_display
# A session bus of the test's own for the media keys.
dbus-daemon --session --nofork --address="unix:path=$work/bus" --print-address=3 3>"$work/bus.address" 2>/dev/null &
bus_pid=$!
for _ in $(seq 50); do
    [ -s "$work/bus.address" ] && break
    sleep 0.1
done
[ -s "$work/bus.address" ] || fail "the session bus did not start within 5 s"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"

# A restored list beside the program; the session of the compositor, and no
# platform chosen.
run_player() {
    printf '%s\r\n' "$tone" >"$work/run/Npl"
    (
        cd "$work/run" &&
        exec env -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE WAYLAND_DISPLAY=kelvro-test XDG_RUNTIME_DIR="$work/rt" \
            XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
            ./kelvroplay "$@"
    ) >"$work/app.log" 2>&1 &
    app_pid=$!
}

await_end() {
    local deadline=$((SECONDS + exit_timeout)) rc
    while kill -0 "$app_pid" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$1: still running ${exit_timeout}s after the close"
        sleep 0.1
    done
    wait "$app_pid"
    rc=$?
    app_pid=
    [ "$rc" -eq 0 ] || fail "$1: exit code $rc, expected 0"
    cmp -s <(printf '%s\r\n' "$tone") "$work/run/Npl" || fail "$1: the saved list does not hold exactly the tone"
    [ -e "$work/run/Npl~" ] && fail "$1: the list was set aside"
    return 0
}

# 1. Through XWayland: the main window is on the X display.
started=$SECONDS
run_player
wait_for_window "$app_pid"
# XTest input makes the headless compositor's X server crash (it has no
# seat): the tone is played through the media keys' bus instead.
deadline=$((SECONDS + 10))
until [ "$(playerctl --player=kelvroplay status 2>/dev/null)" = Playing ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "xcb: the tone did not play within 10 s of Play on the bus"
    # A stopped player's Next moves its caret line on, which selects it.
    playerctl --player=kelvroplay next 2>>"$work/playerctl.log"
    playerctl --player=kelvroplay play 2>>"$work/playerctl.log"
    sleep 0.3
done
echo "wayland: xcb: playing after $((SECONDS - started)) s ($(xdotool getwindowname "$win"))"
"$wm_delete" "$win" || fail "could not send WM_DELETE_WINDOW"
await_end "xcb"

# 2. Native Wayland when asked: nothing on the X display. A second start
# with an activation token is answered once the windows are up (the running
# copy raises its window with the token); SIGTERM then saves the list it
# restored.
rm -f "$work/run/Npl"
run_player -platform wayland
# Not before the copy holds its playlist: the second start would be the player.
for _ in $(seq 100); do
    compgen -G "$work/rt/kelvroplay-*.sock" >/dev/null && break
    sleep 0.1
done
compgen -G "$work/rt/kelvroplay-*.sock" >/dev/null || fail "wayland: no hand-over socket within 10 s"
(
    cd "$work/run" &&
    exec env -u QT_QPA_PLATFORM WAYLAND_DISPLAY=kelvro-test XDG_RUNTIME_DIR="$work/rt" XDG_STATE_HOME="$work/state" \
        XDG_CACHE_HOME="$work/cache" XDG_ACTIVATION_TOKEN=kelvro-test-token timeout 20 ./kelvroplay -platform wayland
) >"$work/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "wayland: the second start ended with $rc, not handed over"
kill -0 "$app_pid" 2>/dev/null || fail "wayland: the program ended after the hand-over"
xdotool search --all --pid "$app_pid" >/dev/null 2>&1 && fail "wayland: a window of the program is on the X display"
kill -TERM "$app_pid"
await_end "wayland"
echo "wayland: PASS (XWayland by default: played and saved; -platform wayland: started and saved) in $((SECONDS - started)) s"
