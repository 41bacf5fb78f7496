#!/usr/bin/env bash
# The program at rest never wakes by itself while no text box is shown with
# the focus (a caret blinking out of sight would wake it twice a second),
# under a real window manager, watched with strace: after the start,
# after a tab was opened and closed again, after the editor was cancelled.
# With the list open its caret blinks, which shows that the count sees the
# program wake. Run it through on_openbox.sh on a 1280 x 1024 screen:
#   on_openbox.sh idle_wm.sh EXECUTABLE
set -euo pipefail
exe=$1
work=$(mktemp -d)
app=""
trap '[ -n "$app" ] && kill "$app" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$exe" "$work/quintabell"
# shellcheck source=../support/drive_program.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/drive_program.sh"

# How often a thread of the program woke by itself over $1 seconds: a poll
# (or the one strace's attach broke into, resumed) that ended by its
# timeout, which is how a timer wakes the event loop. What others do to it
# is not counted: another program may knock at its single-instance socket.
# The calls seen are left in $work/calls.
wakeups() {
    rm -f "$work/calls"
    timeout -s INT "$1" strace -f -q -p "$app" -o "$work/calls" \
        -e trace=poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,restart_syscall \
        2>"$work/strace.err" || true
    if grep -q 'attach' "$work/strace.err"; then
        echo "strace cannot watch the program (ptrace not allowed?):" >&2
        cat "$work/strace.err" >&2
        exit 1
    fi
    grep -cE '= 0 \(Timeout\)$|restart_syscall.*\) = 0$' "$work/calls" || true
}

# At rest: one quiet span of 2 s out of three, so that what the last input
# set going has time to end, while a caret's 500 ms timer shows in each.
expect_quiet() {
    local n=0
    for _ in 1 2 3; do
        n=$(wakeups 2)
        [ "$n" -eq 0 ] && return
    done
    fail "$1: $n wake-ups in 2 s at rest:"
    grep -E '= 0 \(Timeout\)$|restart_syscall.*\) = 0$' "$work/calls" | head -5
}

start
read -r cx cy _ height <<<"$(geometry "$win")"
menubar=$((height - 385))
tab_a() {
    xdotool mousemove $((cx + (180 + 150) / 15)) $((cy + menubar + (480 + 60 + 112) / 15)) click 1 \
        mousemove 600 1000
}

expect_quiet "after the start, no tab open"

tab_a
n=0
for _ in 1 2 3; do
    n=$(wakeups 2)
    [ "$n" -gt 0 ] && break
done
[ "$n" -gt 0 ] || fail "with tab A open and its caret blinking, strace saw no wake-up"

tab_a
expect_quiet "after tab A was opened and closed again"

xdotool windowactivate --sync "$win" key alt+f n
editor=$(next_active "$win")
if [ -z "$editor" ]; then
    fail "the editor did not open"
else
    xdotool mousemove --window "$editor" 362 280 click 1 mousemove 600 1000 # Cancel
    for _ in $(seq 50); do
        [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$win" ] && break
        sleep 0.1
    done
    expect_quiet "after the editor was cancelled"
fi
stop

finish
