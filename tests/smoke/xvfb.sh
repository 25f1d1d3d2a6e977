# shellcheck shell=bash
# Sourced by the scripts that run the real program on a private Xvfb, once
# they have set test_name (how their messages begin) and fail_logs (a pattern
# of the files in $work to show when they fail). A script that starts
# processes of its own ends them in a stop_programs function, which the
# clean-up at exit calls.

title='Kelvro player'
window_timeout=30
work=
xvfb_pid=

# shellcheck disable=SC2154 # test_name and fail_logs: the script's
fail() {
    echo "$test_name: FAIL: $*"
    local log
    if [ -n "$work" ]; then
        # shellcheck disable=SC2086 # a pattern
        for log in "$work"/$fail_logs; do
            [ -s "$log" ] && { echo "---- $(basename "$log") ----"; cat "$log"; }
        done
    fi
    exit 1
}

cleanup() {
    declare -F stop_programs >/dev/null && stop_programs
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    [ -n "$work" ] && rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
}

# The server picks a free display number itself and tells it through a
# descriptor, so two scripts started together never share one. Without
# -noreset the server resets when its last client leaves, and a program
# started in that moment cannot connect. Needs $work; sets DISPLAY and
# DBUS_SESSION_BUS_ADDRESS.
start_xvfb() {
    # The session has no bus, but an address for one: with none at all, Qt's
    # accessibility bridge has libdbus fork a bus launcher from the threaded
    # program, and a child forked under the sanitizers' runtime can hang for
    # good, holding the program's lock (seen: no window in 30 s).
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 3>"$work/xvfb.display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if [ -s "$work/xvfb.display" ]; then
            export DISPLAY=":$(head -n1 "$work/xvfb.display")"
            xdpyinfo >/dev/null 2>&1 && return 0
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    return 1
}

# Sets win to the one main window of the process $1 once it is mapped.
wait_for_window() {
    local deadline=$((SECONDS + window_timeout)) ids
    while [ "$SECONDS" -lt "$deadline" ]; do
        kill -0 "$1" 2>/dev/null || fail "process $1 exited before showing its window"
        ids=$(xdotool search --all --onlyvisible --pid "$1" --name "^$title\$" 2>/dev/null)
        if [ -n "$ids" ]; then
            [ "$(wc -l <<<"$ids")" -eq 1 ] || fail "process $1 has more than one main window: $ids"
            # shellcheck disable=SC2034 # the caller's
            win=$ids
            return 0
        fi
        sleep 0.2
    done
    fail "no window titled '$title' for process $1 within ${window_timeout}s"
}
