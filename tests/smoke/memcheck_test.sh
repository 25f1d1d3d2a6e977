#!/usr/bin/env bash
# The real program under valgrind's memcheck on a private Xvfb: it starts with
# a restored playlist (one generated tone, one missing file), plays the tone
# from a double-click and is closed by the window system. Fails on any invalid
# read, write or free whose report names our code, in the access's stack or
# in the stacks of the block it hit. That covers what the sanitizer build
# cannot see: accesses made inside uninstrumented libraries, such as a mutex
# unlocked after its memory was freed.
# Usage: memcheck_test.sh KELVROPLAY WM_DELETE_HELPER MAKE_TONE SOURCE_DIR
set -uo pipefail

binary=${1:?usage: memcheck_test.sh KELVROPLAY WM_DELETE_HELPER MAKE_TONE SOURCE_DIR}
wm_delete=${2:?}
make_tone=${3:?}
source_dir=${4:?}
test_name=memcheck
fail_logs=app.log
app_pid=
# valgrind shows the window in 10-30 s on a quiet machine; CI runs it busy.
window_timeout=150
exit_timeout=90
play_timeout=120

# shellcheck source=SCRIPTDIR/xvfb.sh
. "$(dirname "$0")/xvfb.sh"

stop_programs() { [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null; }

require_tools valgrind Xvfb xdotool xdpyinfo cmp
[ -x "$binary" ] || fail "no program at $binary"

work=$(mktemp -d) || fail "mktemp"
start_xvfb || fail "could not start Xvfb"
mkdir -p "$work/run" "$work/xdg-runtime" "$work/cache" "$work/media" || fail "mkdir"
chmod 700 "$work/xdg-runtime"
cp "$binary" "$work/run/kelvroplay" || fail "copy program"

# Also fills the GStreamer registry under $work/cache, so that the program
# under valgrind does not scan the plugins.
tone="$work/media/tone.wav"
XDG_CACHE_HOME="$work/cache" "$make_tone" "$tone" wav 20 || fail "could not generate $tone"
printf '%s\r\n' "$tone" "$work/media/missing.wav" >"$work/run/Npl"
printf '%s\r\n' "$tone" >"$work/expected.npl"

vg_log="$work/memcheck.log"
suppressions="$(cd "$(dirname "$0")" && pwd)/memcheck.supp"
(
    cd "$work/run" &&
    exec env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/xdg-runtime" XDG_CACHE_HOME="$work/cache" \
        valgrind --tool=memcheck --leak-check=no --num-callers=40 --fullpath-after="${source_dir%/}/" \
        --suppressions="$suppressions" --log-file="$vg_log" ./kelvroplay
) >"$work/app.log" 2>&1 &
app_pid=$!
started=$SECONDS
wait_for_window "$app_pid"
echo "memcheck: window after $((SECONDS - started)) s"

# Bare Xvfb draws no frame: the menu's height is what the window has beyond
# the client area's 407 pixels. The first line of the list is the tone; a
# double-click plays it and the caption then shows its name. Under valgrind
# the engine's first open can outlast the device's open deadline (plugins
# loading); the program then shows a message box, which is closed, and the
# double-click is tried again.
eval "$(xdotool getwindowgeometry --shell "$win")"
menu=$((HEIGHT - 407))
deadline=$((SECONDS + play_timeout))
next_click=0
boxes=0
while [ "$(xdotool getwindowname "$win")" = "$title" ]; do
    [ "$SECONDS" -lt "$deadline" ] ||
        fail "the caption did not change within ${play_timeout}s of double-clicking the tone ($boxes message boxes closed)"
    box=$(xdotool search --all --onlyvisible --pid "$app_pid" --name "^$title\$" 2>/dev/null | grep -v -x "$win" | head -n1)
    if [ -n "$box" ]; then
        "$wm_delete" "$box" || fail "could not close the message box $box"
        boxes=$((boxes + 1))
        [ "$boxes" -le 3 ] || fail "a message box came at each of $boxes tries to play the tone"
        next_click=$((SECONDS + 2))
    elif [ "$SECONDS" -ge "$next_click" ]; then
        xdotool mousemove --window "$win" 60 $((menu + 8)) click --repeat 2 --delay 60 1
        next_click=$((SECONDS + 20))
    fi
    sleep 0.5
done
echo "memcheck: playing after $((SECONDS - started)) s, $boxes message boxes closed ($(xdotool getwindowname "$win"))"
sleep 2  # a few ticks of the playing track's timers

"$wm_delete" "$win" || fail "could not send WM_DELETE_WINDOW"
deadline=$((SECONDS + exit_timeout))
while kill -0 "$app_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "program still running ${exit_timeout}s after WM_DELETE_WINDOW"
    sleep 0.2
done
wait "$app_pid"
exit_code=$?
app_pid=
echo "memcheck: closed after $((SECONDS - started)) s"
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code, expected 0"
cmp -s "$work/expected.npl" "$work/run/Npl" || fail "the saved playlist does not hold exactly the tone"

grep -q 'ERROR SUMMARY' "$vg_log" || fail "valgrind wrote no summary: $(tail -n 20 "$vg_log")"
# Each report is a block of lines "==PID== ..." ended by an empty one. A frame
# is ours when it names our namespace or a file of the source tree (paths
# under it are shown relative to it).
ours=$(awk '
    /^==[0-9]+== (Invalid (read|write|free)|Mismatched free|Syscall param .* points to unaddressable)/ { inblock = 1; block = ""; mine = 0 }
    inblock {
        block = block $0 "\n"
        if ($0 ~ /(at|by) 0x[0-9A-F]+: / && ($0 ~ /kelvro::/ || $0 ~ /\((src|tests|build[^\/]*)\//))
            mine = 1
        if ($0 ~ /^==[0-9]+== $/) {
            if (mine) printf "%s", block
            inblock = 0
        }
    }' "$vg_log")
if [ -n "$ours" ]; then
    echo "$ours"
    fail "invalid memory accesses in our code (above); $(grep 'ERROR SUMMARY' "$vg_log" | tail -n1)"
fi
summary=$(grep 'ERROR SUMMARY' "$vg_log" | tail -n1)
echo "memcheck: PASS (restored list, played a generated tone, closed; ${summary#*== })"
