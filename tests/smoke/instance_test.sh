#!/usr/bin/env bash
# One running copy per autosave playlist, with the real program on a private
# Xvfb: a second start of the same copy hands its files over and exits, and
# the running copy's window comes to the front; a copy in another folder runs
# beside it; a killed copy does not block the next start; a start while the
# copy closes becomes the player once it has ended, with its files; a start
# with another runtime folder does not run beside the copy.
# Usage: instance_test.sh KELVROPLAY WM_DELETE_HELPER X_STACK_HELPER
set -uo pipefail

binary=${1:?usage: instance_test.sh KELVROPLAY WM_DELETE_HELPER X_STACK_HELPER}
wm_delete=${2:?}
x_stack=${3:?}
test_name=instance
fail_logs='*.log'
pids=()

# shellcheck source=SCRIPTDIR/xvfb.sh
. "$(dirname "$0")/xvfb.sh"

stop_programs() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
}

require_tools Xvfb xdotool xdpyinfo cmp ss

work=$(mktemp -d) || fail "mktemp"
start_xvfb || fail "could not start Xvfb"
mkdir -p "$work/a" "$work/b" "$work/xdg-runtime" "$work/cache" "$work/music/sub" || fail "mkdir"
chmod 700 "$work/xdg-runtime"
cp "$binary" "$work/a/kelvroplay" && cp "$binary" "$work/b/kelvroplay" || fail "copy program"

for f in "$work/music/b.mp3" "$work/music/A.mp3" "$work/music/sub/c.mp3" "$work/music/notes.txt" \
         "$work/single #1.wav"; do
    printf 'x' >"$f" || fail "create $f"
done

# Starts a copy (a or b) with arguments; sets started to its pid. The runtime
# folder is $runtime_dir when set.
start_copy() {
    local copy=$1
    shift
    (
        cd "$work/$copy" &&
        exec env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="${runtime_dir:-$work/xdg-runtime}" \
            XDG_CACHE_HOME="$work/cache" ./kelvroplay "$@"
    ) >>"$work/$copy.log" 2>&1 &
    started=$!
    pids+=("$started")
}

# Exit code of $1 once it ends, within $2 seconds.
wait_for_end() {
    local deadline=$((SECONDS + $2))
    while kill -0 "$1" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || fail "copy $1 still runs after $2 s"
        sleep 0.05
    done
    wait "$1"
}

# Whether window $1 is above window $2.
above() {
    local order
    order=$("$x_stack") || fail "x_stack"
    local i1 i2
    i1=$(grep -nx "$1" <<<"$order" | cut -d: -f1)
    i2=$(grep -nx "$2" <<<"$order" | cut -d: -f1)
    [ -n "$i1" ] && [ -n "$i2" ] && [ "$i1" -gt "$i2" ]
}

# 1. Copies in two folders both run.
start_copy a
a_pid=$started
wait_for_window "$a_pid"
win_a=$win
start_copy b
b_pid=$started
wait_for_window "$b_pid"
win_b=$win
kill -0 "$a_pid" 2>/dev/null || fail "the first copy ended when the second folder's copy started"
above "$win_b" "$win_a" || fail "precondition: the later window should be on top"

# 2. A second start of copy a: hands its files over, exits at once, and a's
# window comes to the front.
start_copy a "$work/single #1.wav" "$work/music" "$work/not here.mp3"
second=$started
wait_for_end "$second" 10
rc=$?
[ "$rc" -eq 0 ] || fail "the second start exited with $rc"
kill -0 "$a_pid" 2>/dev/null || fail "the running copy ended"
[ "$(xdotool search --onlyvisible --name "^$title\$" | wc -l)" -eq 2 ] || fail "a third main window appeared"
for _ in $(seq 50); do above "$win_a" "$win_b" && break; sleep 0.1; done
above "$win_a" "$win_b" || fail "the running copy's window did not come to the front"

# 3. Closing a saves its playlist with the handed-over files, the folder's
# audio files sorted by name.
"$wm_delete" "$win_a" || fail "could not send WM_DELETE_WINDOW"
wait_for_end "$a_pid" 15
printf '%s\r\n' "$work/single #1.wav" "$work/music/A.mp3" "$work/music/b.mp3" "$work/music/sub/c.mp3" \
    >"$work/expected.npl"
cmp -s "$work/expected.npl" "$work/a/Npl" || {
    od -c "$work/a/Npl" | head -20
    fail "the playlist saved by the running copy is not the handed-over files"
}
[ ! -e "$work/b/Npl" ] || fail "copy b's playlist was written"

# 4. A killed copy does not block the next start of that copy.
kill -KILL "$b_pid"
wait "$b_pid" 2>/dev/null
start_copy b
b_pid=$started
wait_for_window "$b_pid"
"$wm_delete" "$win" || fail "could not send WM_DELETE_WINDOW"
wait_for_end "$b_pid" 15

# 5. A start that reaches copy a as its close begins: a takes no files once its
# close has begun, and the start becomes the player once a has ended, with
# a's saved list and its own file. Stopped, a cannot read the connection; the
# SIGTERM then comes first once it runs again.
start_copy a
a_pid=$started
wait_for_window "$a_pid"
sockets=("$work"/xdg-runtime/*.sock)
[ "${#sockets[@]}" -eq 1 ] && [ -S "${sockets[0]}" ] || fail "expected copy a's socket alone: ${sockets[*]}"
kill -STOP "$a_pid"
start_copy a "$work/music/b.mp3"
late=$started
deadline=$((SECONDS + 10))
until [ "$(ss -xlH | awk -v s="${sockets[0]}" '$5 == s {print $3}')" = 1 ]; do
    [ "$SECONDS" -lt "$deadline" ] || { kill -CONT "$a_pid"; fail "the later start did not connect"; }
    sleep 0.05
done
kill -TERM "$a_pid"
kill -CONT "$a_pid"
wait_for_end "$a_pid" 15
rc=$?
[ "$rc" -eq 0 ] || fail "copy a's close exited with $rc"
wait_for_window "$late"
"$wm_delete" "$win" || fail "could not send WM_DELETE_WINDOW"
wait_for_end "$late" 15
printf '%s\r\n' "$work/music/b.mp3" >>"$work/expected.npl"
cmp -s "$work/expected.npl" "$work/a/Npl" || {
    od -c "$work/a/Npl" | head -20
    fail "the later start's playlist is not copy a's list and its own file"
}

# 6. A start of copy a with another runtime folder (as under su or sudo -E)
# finds the lock beside a's playlist: it does not run beside a, which adds a
# file of its own meanwhile, and becomes the player once a has ended, with the
# list a saved and its own file. Two copies would each have saved their own
# list, the last close winning.
start_copy a "$work/music/sub/c.mp3"
a_pid=$started
wait_for_window "$a_pid"
win_a=$win
mkdir -p "$work/xdg-other" && chmod 700 "$work/xdg-other" || fail "mkdir"
runtime_dir="$work/xdg-other" start_copy a "$work/music/A.mp3"
other=$started
for _ in $(seq 20); do
    kill -0 "$other" 2>/dev/null || fail "the start with another runtime folder ended while copy a ran"
    [ -z "$(xdotool search --all --onlyvisible --pid "$other" --name "^$title\$" 2>/dev/null)" ] ||
        fail "a start with another runtime folder ran beside copy a"
    sleep 0.1
done
"$wm_delete" "$win_a" || fail "could not send WM_DELETE_WINDOW"
wait_for_end "$a_pid" 15
wait_for_window "$other"
"$wm_delete" "$win" || fail "could not send WM_DELETE_WINDOW"
wait_for_end "$other" 15
printf '%s\r\n' "$work/music/sub/c.mp3" "$work/music/A.mp3" >>"$work/expected.npl"
cmp -s "$work/expected.npl" "$work/a/Npl" || {
    od -c "$work/a/Npl" | head -20
    fail "the playlist is not copy a's list and then the other start's file"
}
[ ! -e "$work/a/Npl.lock" ] || fail "the lock file outlived its copies"

echo "instance: PASS (two folders, hand-over and raise, killed copy, a start while closing, another runtime folder on $DISPLAY)"
