#!/usr/bin/env bash
# Drives the program as a process under a real window manager with real
# input: where the frame comes up, start after start; which buttons the
# windows offer; that the main window is active after every dialog; that a
# double-click on a tab is one click. Run it through on_openbox.sh on a
# 1280 x 1024 screen:
#   on_openbox.sh under_wm.sh EXECUTABLE
set -euo pipefail
exe=$1
work=$(mktemp -d)
app=""
# The program is ended before its folder goes; the clean-up leaves the
# script's status as it was.
trap 'status=$?; set +e; [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app"; rm -rf "$work"; exit $status' EXIT
cp "$exe" "$work/quintabell"
ini=$work/quintabl.ini
# shellcheck source=../support/drive_program.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/drive_program.sh"

# Waits for the frame to come to the given corner; prints where it is.
await_corner() {
    await_output "$1" "$step_limit" frame_corner "$win"
}

# "x y" of the frame's top-left corner: the client's corner less the frame.
frame_corner() {
    local info extents left top x y
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')
    [ -n "$extents" ] || return 0
    IFS=', ' read -r left _ top _ <<<"$extents"
    info=$(xwininfo -id "$1")
    x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    echo "$((x - left)) $((y - top))"
}

saved() {
    echo "$(sed -n 's/^mainx=//p' "$ini" | tr -d '\r') $(sed -n 's/^mainy=//p' "$ini" | tr -d '\r')"
}

# --- Place -----------------------------------------------------------------
# mainx is the top, mainy the left, in twips (15 to the pixel here). A fresh
# start centres the frame: top (15360 - 5775) / 2, left (19200 - 8790) / 2.
check_starts() {
    local want_corner=$1 want_saved=$2 label=$3
    for run in 1 2 3; do
        start
        corner=$(await_corner "$want_corner")
        [ "$corner" = "$want_corner" ] ||
            fail "$label, start $run: frame at $corner, expected $want_corner"
        stop
        [ "$(saved)" = "$want_saved" ] ||
            fail "$label, start $run: saved $(saved), expected $want_saved"
    done
}

check_starts "347 319" "4792 5205" "fresh settings"
sed -i 's/^mainx=.*/mainx=3000\r/; s/^mainy=.*/mainy=4500\r/' "$ini"
check_starts "300 200" "3000 4500" "saved place"

# --- Window buttons --------------------------------------------------------
# _MOTIF_WM_HINTS: flags, functions, decorations. The main window may be
# moved, minimised and closed (border, title, menu, minimise button); it is
# never maximised or resized.
start
await_corner "300 200" >/dev/null
hints=$(motif_hints "$win")
[ "$hints" = "0x3, 0x2c, 0x3a, 0x0, 0x0" ] || fail "main window hints: $hints"
actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
grep -q MAXIMIZE <<<"$actions" && fail "the main window can be maximised: $actions"
grep -q _NET_WM_ACTION_RESIZE <<<"$actions" && fail "the main window can be resized: $actions"

# --- Dialogs give the activation back --------------------------------------
dialog_window() {
    next_active "$win"
}

expect_main_active() {
    main_active ||
        fail "$1: the active window is $(xdotool getactivewindow 2>/dev/null || echo none), not the main window"
}

for n in 1 2 3 4 5; do
    activate "$win"
    xdotool key alt+f n
    editor=$(dialog_window)
    [ -n "$editor" ] || { fail "the editor did not open"; break; }
    if [ "$n" = 1 ]; then
        # A dialog offers no window button at all: moved only.
        hints=$(motif_hints "$editor")
        [ "$hints" = "0x3, 0x4, 0xa, 0x0, 0x0" ] || fail "editor hints: $hints"
        # Minimised anyway, it comes back at once, over the main window. Its
        # unmapping and mapping are noted as they come: the state read
        # afterwards may already be the last one.
        stdbuf -oL xev -id "$editor" -event structure -event property >"$work/events" 2>/dev/null &
        watcher=$!
        # xev listens once it reports a property set for the purpose.
        watching() {
            xprop -id "$editor" -f _QB_WATCHED 8s -set _QB_WATCHED 1
            grep -q _QB_WATCHED "$work/events"
        }
        poll "$step_limit" watching || fail "the editor cannot be watched"
        events() { grep -o '^[A-Za-z]*Notify' "$work/events" | tr '\n' ' '; }
        came_back() { [[ "$(events)" == *UnmapNotify*MapNotify* ]] && [ "$(wm_state "$editor")" = Normal ]; }
        xdotool windowminimize "$editor"
        poll "$step_limit" came_back ||
            fail "a minimised editor did not come back: events $(events), state $(wm_state "$editor")"
        kill "$watcher" 2>/dev/null || true
        state=$(await_output Normal "$step_limit" wm_state "$win")
        [ "$state" = Normal ] || fail "the main window stays $state after the editor was minimised"
        activate "$editor"
    fi
    xdotool type --delay 20 "Walker$n"
    xdotool key Return
    ask=$(next_active "$win" "$editor")
    [ -n "$ask" ] || { fail "no question after OK"; break; }
    if [ "$n" = 1 ]; then
        # A question to answer Yes or No offers no window button either.
        hints=$(motif_hints "$ask")
        [ "$hints" = "0x3, 0x4, 0xa, 0x0, 0x0" ] || fail "question hints: $hints"
    fi
    xdotool key y # Add this new entry?
    another=$(next_active "$win" "$editor" "$ask")
    [ -n "$another" ] || { fail "no second question"; break; }
    xdotool key n # Do you wish to add another entry?
    expect_main_active "after adding entry $n"
done

for n in 1 2 3; do
    activate "$win"
    xdotool key alt+f f
    finder=$(dialog_window)
    [ -n "$finder" ] || { fail "the find dialog did not open"; break; }
    hints=$(motif_hints "$finder")
    [ "$hints" = "0x3, 0x4, 0xa, 0x0, 0x0" ] || fail "find dialog hints: $hints"
    xdotool key Escape
    expect_main_active "after closing the find dialog ($n)"
done

# --- A double-click on a tab is one click ----------------------------------
# The row of tabs, compared as pixels: tab A open is drawn before the strip.
# Each click changes the row; it is compared once it has changed and
# settled, so a double-click that opens and closes again does not pass on
# its way.
read -r cx cy _ height <<<"$(geometry "$win")"
menubar=$((height - 385))
row_top=$((cy + menubar + 32))
tab_row() {
    import -window root -crop "586x20+$cx+$row_top" rgb:- | md5sum
}
row=""
# A click that comes within the double-click time (400 ms) of the last one
# would be the second click of a double-click: each comes later than that.
last_click=0
click_tab_a() {
    local before=$row wait_us
    wait_us=$((last_click + 500000 - $(now_us)))
    [ "$wait_us" -le 0 ] || sleep "$(printf '0.%06d' "$wait_us")"
    xdotool mousemove --window "$win" 22 $((menubar + 32 + 11)) click --repeat "$1" --delay 80 1
    last_click=$(now_us)
    xdotool mousemove 600 1000
    row=$(await_change "$before" "$step_limit" tab_row)
}
xdotool mousemove 600 1000
row=$(await_change "" "$step_limit" tab_row)
closed=$row
click_tab_a 1
open=$row
[ "$open" != "$closed" ] || fail "a click on tab A did not open it"
click_tab_a 1
[ "$row" = "$closed" ] || fail "a second click on tab A did not close it"
click_tab_a 2
[ "$row" = "$open" ] || fail "a double-click on the closed tab A did not leave it open"
click_tab_a 2
[ "$row" = "$closed" ] || fail "a double-click on the open tab A did not close it"
stop

finish
