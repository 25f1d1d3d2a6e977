# Sourced by the smoke scripts: a private Xvfb. Needs $work (a folder) and a
# fail function; sets DISPLAY and xvfb_pid.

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
