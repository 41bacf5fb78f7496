#!/usr/bin/env bash
# A second start under a real window manager: it brings the running copy's
# window to the front, active, and ends; a copy killed with SIGKILL does not
# stop the next start. Another copy, from a program directory of its own,
# runs beside it and holds the front meanwhile. Run it through on_openbox.sh:
#   on_openbox.sh second_start_wm.sh EXECUTABLE
set -euo pipefail
exe=$1
work=$(mktemp -d)
other=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$work" "$other"' EXIT
cp "$exe" "$work/quintabell"
cp "$exe" "$other/quintabell"
# shellcheck source=../support/drive_program.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/drive_program.sh"

windows() {
    xdotool search --onlyvisible --name '^Quintabell$' 2>/dev/null | sort || true
}

# Starts the copy in $1; sets `pid` and `win`, its new window (empty when
# none comes within 10 s).
start_copy() {
    local before
    before=$(windows)
    "$1/quintabell" >/dev/null 2>&1 &
    pid=$!
    pids+=("$pid")
    win=""
    for _ in $(seq 100); do
        win=$(comm -13 <(echo "$before") <(windows) | head -1)
        [ -n "$win" ] && return
        sleep 0.1
    done
}

# Waits up to 3 s for the window $1 to be the active one.
await_active() {
    for _ in $(seq 30); do
        [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# A second start of the copy in $work: ends at once with 0, opens no window,
# and leaves the window $1 active.
second_start() {
    local label=$1 front=$2 before status=0
    before=$(windows)
    timeout 10 "$work/quintabell" >/dev/null 2>&1 || status=$?
    [ "$status" = 0 ] || fail "$label: the second start ended with $status"
    await_active "$front" ||
        fail "$label: the active window is $(xdotool getactivewindow), not $front"
    [ -z "$(comm -13 <(printf '%s\n' $before "$front" | sort) <(windows))" ] ||
        fail "$label: the second start opened a window"
}

start_copy "$work"
first=$win first_pid=$pid
[ -n "$first" ] || { echo "the first copy shows no window"; exit 1; }
start_copy "$other"
beside=$win
[ -n "$beside" ] || { echo "the copy from another directory shows no window"; exit 1; }
await_active "$beside" || fail "the copy from another directory is not active"
second_start "behind another window" "$first"

xdotool windowminimize "$first"
await_active "$beside" || fail "the other window is not active after the first was minimised"
second_start "minimised" "$first"
state=$(xprop -id "$first" WM_STATE | sed -n 's/.*window state: //p')
[ "$state" = Normal ] || fail "the minimised window stays $state after a second start"

# Killed, the copy leaves its socket behind; the next start runs all the same.
kill -9 "$first_pid"
for _ in $(seq 50); do
    kill -0 "$first_pid" 2>/dev/null || break
    sleep 0.1
done
start_copy "$work"
again=$win
[ -n "$again" ] || fail "no window after a start that follows a killed copy"
if [ -n "$again" ]; then
    xdotool windowactivate --sync "$beside"
    second_start "after a killed copy" "$again"
fi
finish
