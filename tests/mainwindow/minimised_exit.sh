#!/usr/bin/env bash
# A main window closed while minimised (from a task bar) saves the place it
# had on the screen, even when the window manager moved it out of sight
# meanwhile, and the next start brings it back there. Run it through
# on_openbox.sh:
#   on_openbox.sh minimised_exit.sh EXECUTABLE CLOSE_WINDOW
set -euo pipefail
exe=$1
close_window=$2
work=$(mktemp -d)
app=""
# The program is ended before its folder goes; the clean-up leaves the
# script's status as it was.
trap 'status=$?; set +e; [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app"; rm -rf "$work"; exit $status' EXIT
cp "$exe" "$work/quintabell"
ini=$work/quintabl.ini
# shellcheck source=../support/drive_program.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/drive_program.sh"

# "x y" of the frame's top-left corner: the client's corner less the frame.
frame_corner() {
    local extents left top x y
    extents=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')
    [ -n "$extents" ] || return 0
    IFS=', ' read -r left _ top _ <<<"$extents"
    read -r x y _ <<<"$(geometry "$win")"
    echo "$((x - left)) $((y - top))"
}

# Waits for the frame to come to "x y"; prints where it is.
await_corner() {
    await_output "$1" "$step_limit" frame_corner
}

state() {
    wm_state "$win"
}

minimised() {
    [ "$(state)" = Iconic ] && xwininfo -id "$win" | grep -q IsUnMapped
}
minimise() {
    xdotool windowminimize "$win"
    poll "$step_limit" minimised || fail "the main window was not minimised"
}

# Closes the window as a task bar does and waits for the program to end.
close_from_task_bar() {
    echo "$1: closing from the task bar"
    "$close_window" "$win"
    await_end
}

# mainx (top) and mainy (left) in twips, 15 to the pixel.
saved() {
    echo "$(sed -n 's/^mainx=//p' "$ini" | tr -d '\r') $(sed -n 's/^mainy=//p' "$ini" | tr -d '\r')"
}
twips_of() {
    local x y
    read -r x y <<<"$1"
    echo "$((y * 15)) $((x * 15))"
}

# Put where the user moved it, minimised, closed.
start
before=$(frame_corner)
xdotool windowmove --sync "$win" 100 150
corner=$(await_change "$before" "$step_limit" frame_corner)
[ "$corner" != "$before" ] || fail "the main window could not be moved"
expected=$(twips_of "$corner")
minimise
close_from_task_bar "closed while minimised"
[ "$(saved)" = "$expected" ] ||
    fail "closed while minimised: saved $(saved), expected $expected (frame at $corner)"

# Started again, minimised, moved out of sight by the window manager (as
# some do with minimised windows), closed: the place on the screen is saved
# all the same.
start
await_corner "$corner" >/dev/null
minimise
xdotool windowmove "$win" -32000 -32000
[ "$(await_change "$corner" "$step_limit" frame_corner)" != "$corner" ] ||
    fail "the minimised window could not be moved away"
close_from_task_bar "moved out of sight while minimised"
[ "$(saved)" = "$expected" ] ||
    fail "moved out of sight while minimised: saved $(saved), expected $expected"

# And the next start shows the window on the screen, where it was.
start
read -r x y <<<"$(await_corner "$corner")"
[ "$(state)" = Normal ] || fail "third start: the window is $(state)"
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ "$x" -lt 1280 ] && [ "$y" -lt 1024 ] ||
    fail "third start: the frame is at $x $y, off the screen"
close_from_task_bar "third start"
[ "$(saved)" = "$expected" ] || fail "third start: saved $(saved), expected $expected"

finish
