#!/usr/bin/env bash
# Runs the real program on a private Xvfb and checks that the autosave
# playlist survives a close from the window system and a SIGTERM, and that
# the view modes hold when the window system resizes the window.
# Usage: smoke_test.sh KELVROPLAY WM_DELETE_HELPER X_PIXEL_HELPER
set -uo pipefail

binary=${1:?usage: smoke_test.sh KELVROPLAY WM_DELETE_HELPER}
wm_delete=${2:?usage: smoke_test.sh KELVROPLAY WM_DELETE_HELPER X_PIXEL_HELPER}
x_pixel=${3:?usage: smoke_test.sh KELVROPLAY WM_DELETE_HELPER X_PIXEL_HELPER}
exit_timeout=15
test_name=smoke
fail_logs=app.log
app_pid=

# shellcheck source=SCRIPTDIR/xvfb.sh
. "$(dirname "$0")/xvfb.sh"

stop_programs() { [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null; }

require_tools Xvfb xdotool xdpyinfo cmp
[ -x "$binary" ] || fail "no program at $binary"
[ -x "$wm_delete" ] || fail "no helper at $wm_delete"
[ -x "$x_pixel" ] || fail "no helper at $x_pixel"

work=$(mktemp -d) || fail "mktemp"
start_xvfb || fail "could not start Xvfb"
# Whatever no window has drawn yet shows this colour, which no control has:
# a read can then tell "not painted yet" from any control.
root_colour=3c5a7e
"$x_pixel" --root "$root_colour" || fail "could not paint the screen's background"

mkdir -p "$work/run" "$work/xdg-runtime" "$work/cache" "$work/media dir" || fail "mkdir"
chmod 700 "$work/xdg-runtime"
cp "$binary" "$work/run/kelvroplay" || fail "copy program"
npl="$work/run/Npl"

# Byte escapes keep the names the same whatever locale the runner has.
song1="$work/media dir/first song.mp3"
song2="$work/media dir/track #2.mp3"
song3="$work/media dir/"$'M\xc3\xbcller \xe2\x80\x93 ende.mp3'
missing="$work/media dir/not here.mp3"
for f in "$song1" "$song2" "$song3"; do
    printf 'x' >"$f" || fail "create $f"
done

printf '%s\r\n' "$song1" "$missing" "$song2" "$song3" >"$work/input.npl"
printf '%s\r\n' "$song1" "$song2" "$song3" >"$work/expected.npl"

start_program() {
    : >"$work/app.log"
    (
        cd "$work/run" &&
        exec env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/xdg-runtime" \
            XDG_CACHE_HOME="$work/cache" ./kelvroplay
    ) >>"$work/app.log" 2>&1 &
    app_pid=$!
}

# Sets exit_code once the program has ended on its own.
wait_for_exit() {
    local deadline=$((SECONDS + exit_timeout))
    while kill -0 "$app_pid" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || fail "program still running ${exit_timeout}s after $1"
        sleep 0.1
    done
    wait "$app_pid"
    exit_code=$?
    app_pid=
}

check_saved() {
    [ -f "$npl" ] || fail "$1: Npl was not written"
    cmp -s "$work/expected.npl" "$npl" || {
        echo "expected:"; od -c "$work/expected.npl"
        echo "got:"; od -c "$npl"
        fail "$1: Npl does not hold exactly the three existing paths, each ended by CR LF"
    }
}

# 1. Closed through the window system.
cp "$work/input.npl" "$npl"
start_program
wait_for_window "$app_pid"
"$wm_delete" "$win" || fail "could not send WM_DELETE_WINDOW"
wait_for_exit "WM_DELETE_WINDOW"
[ "$exit_code" -eq 0 ] || fail "close: exit code $exit_code, expected 0"
check_saved "close"

# 2. Terminated by signal as soon as the window shows, several times over:
# the handler is in place before anything is shown, so every try ends by the
# close (exit 0, list saved) and none by the signal's default action. The
# input again carries the missing path, so an unchanged file would show as a
# failure to save.
for try in 1 2 3 4 5 6 7 8; do
    cp "$work/input.npl" "$npl"
    start_program
    wait_for_window "$app_pid"
    kill -TERM "$app_pid"
    wait_for_exit "SIGTERM"
    [ "$exit_code" -eq 0 ] || fail "SIGTERM try $try: exit code $exit_code, expected 0"
    check_saved "SIGTERM try $try"
done

# 3. The program file is replaced while it runs (a rebuild, an upgrade): the
# autosave still goes beside the path it was started from.
cp "$work/input.npl" "$npl"
start_program
wait_for_window "$app_pid"
rm -f "$work/run/kelvroplay" && cp "$binary" "$work/run/kelvroplay" || fail "replace the program file"
"$wm_delete" "$win" || fail "could not send WM_DELETE_WINDOW"
wait_for_exit "WM_DELETE_WINDOW after replacing the program"
[ "$exit_code" -eq 0 ] || fail "replaced program: exit code $exit_code, expected 0"
check_saved "replaced program"
[ -z "$(ls "$work/run" | grep -v -x -e kelvroplay -e Npl -e 'Npl~' -e 'Npl~2' -e 'Npl~3')" ] ||
    fail "replaced program: stray files beside it: $(ls "$work/run")"

# 4. Nothing listed survives the load, so the close removes the file and
# keeps its bytes as Npl~.
rm -f "$npl~"
printf '%s\r\n' "$missing" >"$npl"
start_program
wait_for_window "$app_pid"
"$wm_delete" "$win" || fail "could not send WM_DELETE_WINDOW"
wait_for_exit "WM_DELETE_WINDOW"
[ "$exit_code" -eq 0 ] || fail "empty close: exit code $exit_code, expected 0"
[ ! -e "$npl" ] || fail "empty close: Npl still exists; an empty playlist must delete it"
[ "$(cat "$npl~")" = "$(printf '%s\r\n' "$missing")" ] || fail "empty close: Npl~ does not hold the old list"

# 5. View modes. Bare Xvfb draws no frame, so the window's own size is the
# area below the menu plus the menu: 402 wide, 407 + menu high in standard
# mode (410 x 460 outer), at least 412 x 447 + menu in enhanced mode.
window_size() {
    eval "$(xdotool getwindowgeometry --shell "$win")"
    echo "${WIDTH}x${HEIGHT}"
}
wait_for_size() {
    local deadline=$((SECONDS + 10)) size
    while size=$(window_size); [ "$size" != "$1" ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$2: window is $size, expected $1"
        sleep 0.1
    done
}
# Waits until the point (x, y) of the window "is" or is "not" the list's
# colour; a point not painted yet is neither.
wait_for_list_at() {
    local deadline=$((SECONDS + 10)) colour shows
    while :; do
        colour=$("$x_pixel" "$win" "$1" "$2") || fail "cannot read the screen"
        shows=
        [ "$colour" = "$list_colour" ] && shows=is
        [ "$colour" != "$list_colour" ] && [ "$colour" != "$root_colour" ] && shows=not
        [ "$shows" = "$3" ] && return 0
        [ "$SECONDS" -lt "$deadline" ] || fail "$4: ($1, $2) shows $colour; the list shows $list_colour"
        sleep 0.1
    done
}

cp "$work/input.npl" "$npl"
start_program
wait_for_window "$app_pid"
size=$(window_size)
width=${size%x*}
height=${size#*x}
menu=$((height - 407))
[ "$width" -eq 402 ] && [ "$menu" -gt 0 ] || fail "standard window is $size, expected 402 x (407 + menu)"
list_y=$((menu + 150))   # inside the list, below its three lines
panel_y=$((menu + 334))  # on "Show control playing panel"
deadline=$((SECONDS + 10))  # until the first paint has reached both points
until list_colour=$("$x_pixel" "$win" 200 "$list_y") && buttons_colour=$("$x_pixel" "$win" 200 "$panel_y") &&
    [ "$list_colour" != "$root_colour" ] && [ "$buttons_colour" != "$root_colour" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "standard layout: not painted within 10 s (list $list_colour, buttons $buttons_colour)"
    sleep 0.1
done
[ "$list_colour" != "$buttons_colour" ] || fail "standard layout: list and buttons both show $list_colour"

xdotool mousemove --window "$win" 194 $((menu + 358)) click 1  # "Enhanced mode"
wait_for_size "412x$((height + 40))" "enhanced mode at its minimum"
xdotool windowsize "$win" 700 600
wait_for_size 700x600 "enhanced mode resized by the window system"
wait_for_list_at 690 590 is "enhanced mode, bottom-right corner"
wait_for_list_at 200 "$panel_y" is "enhanced mode, over the buttons"

xdotool windowfocus "$win"
sleep 0.3
xdotool key ctrl+t  # "Standart mode"
wait_for_size "$size" "back in standard mode"
wait_for_list_at 200 "$list_y" is "standard mode, the list"
wait_for_list_at 200 "$panel_y" not "standard mode, the buttons"

"$wm_delete" "$win" || fail "could not send WM_DELETE_WINDOW"
wait_for_exit "WM_DELETE_WINDOW"
[ "$exit_code" -eq 0 ] || fail "view modes: exit code $exit_code, expected 0"
check_saved "view modes"

echo "smoke: PASS (close, 8 x SIGTERM at first sight, replaced program, empty-playlist close, view modes on $DISPLAY)"
