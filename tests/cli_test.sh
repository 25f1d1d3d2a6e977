#!/usr/bin/env bash
# The real program started from a shell with no display (no DISPLAY, no
# WAYLAND_DISPLAY, no QT_QPA_PLATFORM): --help and --version answer on
# standard output; an unknown option is refused with one line, where help is, and status 2;
# a start says there is no display, exits with 1 and writes nothing: no
# playlist, no lock, no files handed to a copy that runs (on a private X
# server). After "--" a name that begins with "-" is a file, and the
# offscreen platform needs no display.
# Usage: cli_test.sh KELVROPLAY VERSION
set -uo pipefail

binary=${1:?usage: cli_test.sh KELVROPLAY VERSION}
version=${2:?usage: cli_test.sh KELVROPLAY VERSION}
test_name=cli
fail_logs=copy.log
copy_pid=

# shellcheck source=SCRIPTDIR/smoke/xvfb.sh
. "$(dirname "$0")/smoke/xvfb.sh"

stop_programs() { [ -n "$copy_pid" ] && kill -KILL "$copy_pid" 2>/dev/null; }

work=$(mktemp -d) || fail "mktemp"
mkdir -p "$work/run" "$work/rt" "$work/music" || fail "mkdir"
chmod 700 "$work/rt"
cp "$binary" "$work/run/kelvroplay" || fail "copy program"
printf 'x' >"$work/music/a.mp3" && printf 'x' >"$work/music/b.mp3" && printf 'x' >"$work/music/-dash.mp3" ||
    fail "create media"
npl="$work/run/Npl"

# The program in a private runtime, state and cache folder, with no display
# and a session-bus address with no bus behind it; extra VAR=value words come
# before the arguments. Sets rc; standard output and error in out and err.
start() {
    local vars=()
    while [ $# -gt 0 ] && [[ $1 == *=* && $1 != -* ]]; do vars+=("$1"); shift; done
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        XDG_RUNTIME_DIR="$work/rt" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" HOME="$work" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "${vars[@]}" \
        "$work/run/kelvroplay" "$@" >"$work/out" 2>"$work/err"
    rc=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

# Nothing but the program (and the playlist put there by the test) may exist.
check_nothing_written() {
    local listing
    listing=$(cd "$work/run" && LC_ALL=C ls -A | tr '\n' ' ')
    [ "$listing" = "$1" ] || fail "$2: the program's folder holds '$listing', not '$1'"
    [ -z "$(ls -A "$work/rt")" ] || fail "$2: left $(ls -A "$work/rt" | tr '\n' ' ')in the runtime folder (lock)"
    [ ! -e "$work/state" ] || fail "$2: created the state folder"
    [ ! -e "$work/cache" ] || fail "$2: wrote into the cache folder"
}

# 1. --help and -h: the usage on standard output, nothing on standard error.
for opt in --help -h; do
    start "$opt"
    [ "$rc" -eq 0 ] || fail "$opt exited with $rc"
    [ -z "$err" ] || fail "$opt wrote to standard error: $err"
    [[ $out == "Usage: kelvroplay [OPTION]... [--] [FILE | FOLDER]..."* ]] || fail "$opt: no usage line: $out"
    for piece in "-h, --help" "--version" "      --  " "each FOLDER adds the" "Npl beside the executable" \
                 "\$XDG_STATE_HOME/kelvroplay/usr/bin/Npl" "Npl~" "Npl~2 and Npl~3" "Npl.lock" \
                 "Environment:" "WAYLAND_DISPLAY" "DBUS_SESSION_BUS_ADDRESS" "Signals:" "See also:" "Exit status:" "2  the command line is wrong"; do
        [[ $out == *"$piece"* ]] || fail "$opt: the usage does not say '$piece'"
    done
done

# 2. --version: the project's version number.
start --version
[ "$rc" -eq 0 ] || fail "--version exited with $rc"
[ -z "$err" ] || fail "--version wrote to standard error: $err"
[ "$out" = "kelvroplay $version" ] || fail "--version printed '$out', not 'kelvroplay $version'"

# 3. Unknown options: status 2, the option named and where help is, on standard error.
for args in "-x" "--bogus" "-" "$work/music/a.mp3 -q"; do
    # shellcheck disable=SC2086 # one word per argument
    start $args
    option=${args##* }
    [ "$rc" -eq 2 ] || fail "'$args' exited with $rc, not 2"
    [ -z "$out" ] || fail "'$args' wrote to standard output: $out"
    [ "$err" = "kelvroplay: unknown option '$option'
Try 'kelvroplay --help' for more information." ] || fail "'$args': standard error is not the two lines: $err"
done
check_nothing_written "kelvroplay " "--help, --version and the wrong options"

# 4. No display: one line, status 1, the playlist untouched, no lock, no Npl~.
printf '%s\r\n' "$work/music/a.mp3" >"$npl" || fail "write Npl"
cp "$npl" "$work/npl.before"
for vars in "" "QT_QPA_PLATFORM=xcb" "DISPLAY=" "QT_QPA_PLATFORM=wayland;xcb"; do
    # shellcheck disable=SC2086 # no words, or one
    start $vars "$work/music/b.mp3"
    [ "$rc" -eq 1 ] || fail "a start without a display ($vars) exited with $rc, not 1: $err"
    [ -z "$out" ] || fail "a start without a display wrote to standard output: $out"
    [ "$(wc -l <<<"$err")" -eq 1 ] && [[ $err == "kelvroplay: no display"* ]] ||
        fail "a start without a display ($vars) said: $err"
    cmp -s "$npl" "$work/npl.before" || fail "a start without a display changed the playlist"
    check_nothing_written "Npl kelvroplay " "a start without a display ($vars)"
done

# 5. A copy runs on a private X server: a start without a display still
# refuses and hands it nothing; one on the offscreen platform (no display
# needed) hands over a file named after "--" with a leading "-".
require_tools Xvfb xdotool xdpyinfo
start_xvfb || fail "could not start Xvfb"
# The engine's plugin cache of the caller when there is one (scripts/test.sh
# keeps one warm): a fresh one costs seconds of plugin scanning.
copy_cache=${XDG_CACHE_HOME:-$work/cache}
(
    cd "$work/run" &&
    exec env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/rt" XDG_STATE_HOME="$work/state" \
        XDG_CACHE_HOME="$copy_cache" HOME="$work" ./kelvroplay
) >"$work/copy.log" 2>&1 &
copy_pid=$!
# Its window shows once its event loop runs, ready to take files.
wait_for_window "$copy_pid"

start "$work/music/b.mp3"
[ "$rc" -eq 1 ] && [[ $err == "kelvroplay: no display"* ]] ||
    fail "a start without a display beside a running copy exited with $rc: $err"

cd "$work/music" || fail "cd"
start QT_QPA_PLATFORM=offscreen -- -dash.mp3
cd - >/dev/null || fail "cd"
[ "$rc" -eq 0 ] || fail "the hand-over of '-- -dash.mp3' to the running copy exited with $rc: $err"

kill -TERM "$copy_pid"
for _ in $(seq 600); do kill -0 "$copy_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$copy_pid" 2>/dev/null && fail "the running copy still runs 60 s after SIGTERM"
wait "$copy_pid"
copy_rc=$?
copy_pid=
[ "$copy_rc" -eq 0 ] || fail "the running copy exited with $copy_rc on SIGTERM"
printf '%s\r\n' "$work/music/a.mp3" "$work/music/-dash.mp3" >"$work/npl.expected"
cmp -s "$npl" "$work/npl.expected" || {
    od -c "$npl" | head -20
    fail "the running copy's playlist is not the restored file plus '-dash.mp3' (and no b.mp3)"
}

echo "cli: PASS (help, version, unknown options, no display, hand-over after --)"
