# Sourced by the smoke scripts: a private Xvfb. Needs $work (a folder) and a
# fail function; sets DISPLAY, DBUS_SESSION_BUS_ADDRESS and xvfb_pid.

# The server picks a free display number itself and tells it through a
# descriptor, so two scripts started together never share one. Without
# -noreset the server resets when its last client leaves, and a program
# started in that moment cannot connect.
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
