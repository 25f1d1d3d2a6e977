#!/usr/bin/env bash
# Runs the real program on a private Xvfb and checks that the autosave
# playlist survives a close from the window system and a SIGTERM.
# Usage: smoke_test.sh KELVROPLAY WM_DELETE_HELPER
set -uo pipefail

binary=${1:?usage: smoke_test.sh KELVROPLAY WM_DELETE_HELPER}
wm_delete=${2:?usage: smoke_test.sh KELVROPLAY WM_DELETE_HELPER}
title='Kelvro player'
window_timeout=30
exit_timeout=15

xvfb_pid=
app_pid=
work=

fail() {
    echo "smoke: FAIL: $*"
    if [ -n "$work" ] && [ -s "$work/app.log" ]; then
        echo "---- program output ----"
        cat "$work/app.log"
        echo "------------------------"
    fi
    exit 1
}

cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    [ -n "$work" ] && rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

for tool in Xvfb xdotool xdpyinfo cmp; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$binary" ] || fail "no program at $binary"
[ -x "$wm_delete" ] || fail "no helper at $wm_delete"

# A display number nobody holds; another server may win the race for it, so
# a server that dies at start only moves us on to the next number.
start_xvfb() {
    local n
    for n in $(seq 50 90); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -nolisten tcp -screen 0 1280x800x24 >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            if xdpyinfo -display ":$n" >/dev/null 2>&1; then
                export DISPLAY=":$n"
                return 0
            fi
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=
    done
    return 1
}

work=$(mktemp -d) || fail "mktemp"
start_xvfb || fail "could not start Xvfb on any display 50..90"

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

# Sets win to the program's main window once it is mapped.
wait_for_window() {
    local deadline=$((SECONDS + window_timeout)) ids
    while [ "$SECONDS" -lt "$deadline" ]; do
        kill -0 "$app_pid" 2>/dev/null || fail "program exited before showing its window"
        ids=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null)
        if [ -n "$ids" ]; then
            [ "$(wc -l <<<"$ids")" -eq 1 ] || fail "more than one window titled '$title': $ids"
            win=$ids
            return 0
        fi
        sleep 0.2
    done
    fail "no window titled '$title' within ${window_timeout}s"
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
wait_for_window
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
    wait_for_window
    kill -TERM "$app_pid"
    wait_for_exit "SIGTERM"
    [ "$exit_code" -eq 0 ] || fail "SIGTERM try $try: exit code $exit_code, expected 0"
    check_saved "SIGTERM try $try"
done

# 3. The program file is replaced while it runs (a rebuild, an upgrade): the
# autosave still goes beside the path it was started from.
cp "$work/input.npl" "$npl"
start_program
wait_for_window
rm -f "$work/run/kelvroplay" && cp "$binary" "$work/run/kelvroplay" || fail "replace the program file"
"$wm_delete" "$win" || fail "could not send WM_DELETE_WINDOW"
wait_for_exit "WM_DELETE_WINDOW after replacing the program"
[ "$exit_code" -eq 0 ] || fail "replaced program: exit code $exit_code, expected 0"
check_saved "replaced program"
[ -z "$(ls "$work/run" | grep -v -x -e kelvroplay -e Npl -e 'Npl~')" ] ||
    fail "replaced program: stray files beside it: $(ls "$work/run")"

# 4. Nothing listed survives the load, so the close removes the file and
# keeps its bytes as Npl~.
rm -f "$npl~"
printf '%s\r\n' "$missing" >"$npl"
start_program
wait_for_window
"$wm_delete" "$win" || fail "could not send WM_DELETE_WINDOW"
wait_for_exit "WM_DELETE_WINDOW"
[ "$exit_code" -eq 0 ] || fail "empty close: exit code $exit_code, expected 0"
[ ! -e "$npl" ] || fail "empty close: Npl still exists; an empty playlist must delete it"
[ "$(cat "$npl~")" = "$(printf '%s\r\n' "$missing")" ] || fail "empty close: Npl~ does not hold the old list"

echo "smoke: PASS (close, 8 x SIGTERM at first sight, replaced program, empty-playlist close on $DISPLAY)"
