#!/usr/bin/env bash
# Photographs the main window and the "Playing" panel on a private Xvfb,
# with a small made-up playlist, for the README.
# Usage: scripts/screenshot.sh [KELVROPLAY] [OUTPUT_PNG]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/src/kelvroplay}
out=${2:-$root/docs/screenshot.png}
margin=16
timeout=30

xvfb_pid=
app_pid=
work=
cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    [ -n "$work" ] && rm -rf "$work"
    return 0
}
trap cleanup EXIT
die() { echo "screenshot: $*" >&2; exit 1; }

for tool in Xvfb xdotool xdpyinfo xwininfo import convert; do
    command -v "$tool" >/dev/null || die "$tool is not installed"
done
[ -x "$binary" ] || die "no program at $binary (run scripts/build.sh first)"
work=$(mktemp -d)

# A white root so the margin around the borderless windows reads as page.
for n in $(seq 50 90); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -nolisten tcp -screen 0 1280x800x24 -wr >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        xdpyinfo -display ":$n" >/dev/null 2>&1 && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if xdpyinfo -display ":$n" >/dev/null 2>&1; then
        export DISPLAY=":$n"
        break
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
done
[ -n "$xvfb_pid" ] || die "could not start Xvfb on any display 50..90"

mkdir -p "$work/run" "$work/music" "$work/xdg-runtime" "$work/cache"
chmod 700 "$work/xdg-runtime"
cp "$binary" "$work/run/kelvroplay"
names=(
    "01 - Morning Light.mp3"
    "02 - Harbour Lanterns.mp3"
    "03 - Slow River.ogg"
    "04 - Paper Kites.mp3"
    "05 - The Long Way Home.flac"
    "06 - Quiet Machines.mp3"
    "07 - Salt & Cedar.wav"
    "08 - Last Train North.mp3"
)
: >"$work/run/Npl"
for name in "${names[@]}"; do
    printf 'x' >"$work/music/$name"
    printf '%s\r\n' "$work/music/$name" >>"$work/run/Npl"
done

(
    cd "$work/run" &&
    exec env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/xdg-runtime" \
        XDG_CACHE_HOME="$work/cache" ./kelvroplay
) >"$work/app.log" 2>&1 &
app_pid=$!

find_window() {
    local deadline=$((SECONDS + timeout)) id
    while [ "$SECONDS" -lt "$deadline" ]; do
        kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; die "program exited early"; }
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    die "no window titled '$1' within ${timeout}s"
}
main_id=$(find_window 'Kelvro player')
panel_id=$(find_window 'Playing')
# Mapping comes before the first paint; give the toolkit time to draw.
sleep 2

# Absolute x y w h of a window, as xwininfo reports it.
geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF}
        END {print x, y, w, h}'
}
read -r mx my mw mh < <(geometry "$main_id")
read -r px py pw ph < <(geometry "$panel_id")
echo "main window  ${mw}x${mh}+${mx}+${my}"
echo "Playing      ${pw}x${ph}+${px}+${py}"

left=$(( (mx < px ? mx : px) - margin )); top=$(( (my < py ? my : py) - margin ))
right=$(( (mx + mw > px + pw ? mx + mw : px + pw) + margin ))
bottom=$(( (my + mh > py + ph ? my + mh : py + ph) + margin ))
(( left < 0 )) && left=0
(( top < 0 )) && top=0

import -display "$DISPLAY" -window root "$work/root.png"
mkdir -p "$(dirname "$out")"
convert "$work/root.png" -crop "$((right - left))x$((bottom - top))+${left}+${top}" +repage \
    -strip "$out"
echo "wrote $out ($((right - left))x$((bottom - top)))"

# SIGTERM closes the program as the window system would.
kill -TERM "$app_pid"
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
    echo "screenshot: program ignored SIGTERM; killing it" >&2
else
    wait "$app_pid" || echo "screenshot: program exited with code $?" >&2
    app_pid=
fi
