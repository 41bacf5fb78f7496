#!/usr/bin/env bash
# Drives the card fields' mouse handling and the about window as a user
# would, under a real window manager with real input: the magnifier while a
# button is held, the pop-up menus, copying to the X clipboard, dialling
# through a pseudo-terminal that stands in for the modem, and Help > About.
# Run it through on_openbox.sh on a 1280 x 1024 screen:
#   on_openbox.sh popups_wm.sh EXECUTABLE PTYRECORD
set -euo pipefail
exe=$1
ptyrecord=$2
work=$(mktemp -d)
app=""
recorder=""
# The program and the recorder are ended before their folder goes; the
# clean-up leaves the script's status as it was.
trap 'status=$?; set +e; [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app"; [ -n "$recorder" ] && kill "$recorder" 2>/dev/null && wait "$recorder"; rm -rf "$work"; exit $status' EXIT
cp "$exe" "$work/quintabell"
ini=$work/quintabl.ini
# shellcheck source=../support/drive_program.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/drive_program.sh"

{
    record Lee-Worthington-Fairweather-Smythe-Kensington Ann Q "12 Main Street" "Flat 4" \
        Boston MA 02101 "(555)1234" "(617)555-0102" "" ann@example.com ""
    record Long Carl "" "" "" Chicago IL "" "(312)555-0000"
} >"$work/quintabl.dat"

"$ptyrecord" "$work/modem.path" "$work/modem.bin" &
recorder=$!
poll "$step_limit" test -s "$work/modem.path" || { echo "no pseudo-terminal for the modem"; exit 1; }

about_window() {
    xdotool search --onlyvisible --name '^About Quintabell$' 2>/dev/null | head -1 || true
}
no_about_window() {
    [ -z "$(about_window)" ]
}
about_window_shown() {
    [ -n "$(about_window)" ]
}
window_named() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true
}
# Sets `found` to the visible window named $1, if there is one.
found=""
window_shown() {
    found=$(window_named "$1")
    [ -n "$found" ]
}
no_window_named() {
    [ -z "$(window_named "$1")" ]
}
# The pop-up menu on the screen, if there is one: a window of the program's
# that the window manager does not manage, with no title of its own (Qt
# names it after the program), and not a tip.
popup_menu() {
    local w
    for w in $(xdotool search --onlyvisible --class quintabell 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = quintabell ] &&
            xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' &&
            ! xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP &&
            echo "$w" && return
    done
    return 0
}
menu_shown() {
    [ -n "$(popup_menu)" ]
}
no_menu() {
    [ -z "$(popup_menu)" ]
}

# The colour of one screen pixel as rrggbb.
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 rgb:- | od -An -tx1 | tr -d ' \n'
}

# The bytes that reached the modem since the last mark, as od -c shows them.
modem_mark=0
mark_modem() {
    modem_mark=$(stat -c %s "$work/modem.bin")
}
modem_bytes() {
    tail -c +$((modem_mark + 1)) "$work/modem.bin" | od -An -c | tr -s ' ' | sed 's/^ //' |
        tr '\n' ' ' | sed 's/ $//'
}

await_modem() {
    await_output "$1" "$step_limit" modem_bytes
}

clipboard() {
    xclip -o -selection clipboard 2>/dev/null || true
}

# A region of the screen, as a checksum of its pixels.
region() {
    import -window root -crop "$1" rgb:- | md5sum
}

# --- Start-up --------------------------------------------------------------
start
stop
sed -i "s|^modemport=.*|modemport=$(cat "$work/modem.path")\r|" "$ini"
start
# The splash is hidden before the main window is shown, so it has gone by
# the time the window manager has put the main window on the screen.
[ -z "$(about_window)" ] || fail "the splash is still open once the main window is up"

# The places inside the main window, relative to its client area: the menu
# bar, then the toolbar strip (480 twips to the tabs' frame), the card at
# 45,1620 in it. 15 twips to the pixel.
read -r cx cy _ height <<<"$(geometry "$win")"
menubar=$((height - 385))
label_centre() { # left top width height of a card label, in twips within the card
    echo "$(((45 + $1 + $3 / 2) / 15)) $((menubar + (480 + 1620 + $2 + $4 / 2) / 15))"
}
at() { # relative x y → absolute x y
    echo "$((cx + $1)) $((cy + $2))"
}
last_name=$(at $(label_centre 585 180 2175 255))
tel1=$(at $(label_centre 6030 720 2265 255))
state=$(at $(label_centre 3015 1740 495 255))

# Tab L, then the first line (Lee-...) chosen by key: each shows once the
# main window has changed (the list, then the card) and settled.
window_area() {
    region "586x385+$cx+$((cy + menubar))"
}
xdotool mousemove 600 1000
shown=$(await_change "" "$step_limit" window_area)
xdotool mousemove $(at $(((180 + 300 * 11 + 150) / 15)) $((menubar + (480 + 60 + 112) / 15))) click 1
xdotool mousemove 600 1000
before=$shown
shown=$(await_change "$before" "$step_limit" window_area)
[ "$shown" != "$before" ] || fail "a click on tab L changed nothing"
xdotool key Down
before=$shown
shown=$(await_change "$before" "$step_limit" window_area)
[ "$shown" != "$before" ] || fail "Down in the list changed nothing"

# --- The magnifier ---------------------------------------------------------
mag_width=0
check_magnifier() { # label place, button, what it shows; sets mag_width
    local where=$1 button=$2 what=$3 m x y w h
    mag_width=0
    xdotool mousemove $where mousedown "$button"
    if ! poll "$step_limit" window_shown Magnify; then
        fail "no magnifier over the $what"
        xdotool mouseup "$button"
        return
    fi
    m=$found
    # Placed and painted once it is 22 pixels high, centred and yellow.
    magnifier_placed() {
        read -r x y w h <<<"$(geometry "$m")"
        [ "$h" -eq 22 ] && [ $((2 * x + w - 1280)) -ge -2 ] && [ $((2 * x + w - 1280)) -le 2 ] &&
            [ $((2 * y + h - 1024)) -ge -2 ] && [ $((2 * y + h - 1024)) -le 2 ] &&
            [ "$(pixel $((x + 1)) $((y + 1)))" = ffff00 ]
    }
    poll "$step_limit" magnifier_placed || true
    read -r x y w h <<<"$(geometry "$m")"
    # 330 twips high, centred on the 1280 x 1024 screen, yellow.
    [ "$h" -eq 22 ] || fail "magnifier of the $what is $h pixels high"
    [ $((2 * x + w - 1280)) -ge -2 ] && [ $((2 * x + w - 1280)) -le 2 ] ||
        fail "magnifier of the $what not centred across: x $x, width $w"
    [ $((2 * y + h - 1024)) -ge -2 ] && [ $((2 * y + h - 1024)) -le 2 ] ||
        fail "magnifier of the $what not centred down: y $y"
    [ "$(pixel $((x + 1)) $((y + 1)))" = ffff00 ] || fail "magnifier of the $what is not yellow"
    [ "$(xdotool getactivewindow)" = "$win" ] || fail "the magnifier took the activation"
    mag_width=$w
    xdotool mouseup "$button"
    poll "$step_limit" no_window_named Magnify ||
        fail "the magnifier of the $what stays after the release"
}
# The state "MA" is narrow; the long last name with its comma is wider than
# its label (145 pixels).
check_magnifier "$state" 1 "state"
[ "$mag_width" -gt 0 ] && [ "$mag_width" -lt 40 ] || fail "magnifier of the state: $mag_width wide"
check_magnifier "$last_name" 2 "last name"
[ "$mag_width" -gt 145 ] || fail "magnifier of the last name: $mag_width wide"

# --- Pop-up menus ----------------------------------------------------------
# A menu opens at the pointer; the middles of its items lie 10, 30 and,
# behind the separator, 52 pixels below it.
item_offset=(10 30 "" 52)
open_menu() { # label place
    local x y
    read -r x y <<<"$1"
    xdotool mousemove "$x" "$y" click 3
    poll "$step_limit" menu_shown || fail "no pop-up menu at $1"
}
menu_item() { # label place, item number, button that chooses it
    local x y
    read -r x y <<<"$1"
    open_menu "$1"
    xdotool mousemove $((x + 30)) $((y + ${item_offset[$2]})) click "${3:-1}"
}
menu_item_chosen() { # the same, for an item that closes the menu
    menu_item "$@"
    poll "$step_limit" no_menu || fail "the pop-up menu at $1 stays open after item $2"
}

menu_item_chosen "$last_name" 0
copied=$(await_output "Lee-Worthington-Fairweather-Smythe-Kensington," "$step_limit" clipboard)
[ "$copied" = "Lee-Worthington-Fairweather-Smythe-Kensington," ] ||
    fail "Copy of the last name gave \"$copied\""
menu_item_chosen "$tel1" 3 # Copy
copied=$(await_output "(555)1234" "$step_limit" clipboard)
[ "$copied" = "(555)1234" ] || fail "Copy of Tel1 gave \"$copied\""

menu_item_chosen "$tel1" 0 # QuickDial
got=$(await_modem 'A T D T ( 5 5 5 ) 1 2 3 4 \r \r \n')
[ "$got" = 'A T D T ( 5 5 5 ) 1 2 3 4 \r \r \n' ] || fail "QuickDial wrote: $got"
# Dial..., disabled while off hook: nothing happens, and Escape closes the
# menu. Nothing comes up in the second after, and no input box was made.
menu_item "$tel1" 1
xdotool key Escape
poll "$step_limit" no_menu || fail "Escape left the pop-up menu open"
holds 1 no_window_named Dial || fail "Dial... opened while off hook"
[ -z "$(xdotool search --name '^Dial$' 2>/dev/null || true)" ] || fail "Dial... made its box while off hook"
menu_item_chosen "$tel1" 0 3 # Hangup, chosen with the right button
got=$(await_modem 'A T D T ( 5 5 5 ) 1 2 3 4 \r \r \n A T H 0 \r \r \n')
[ "$got" = 'A T D T ( 5 5 5 ) 1 2 3 4 \r \r \n A T H 0 \r \r \n' ] ||
    fail "Hangup wrote: $got"

mark_modem
menu_item_chosen "$tel1" 1 # Dial...
if poll "$step_limit" window_shown Dial; then
    dial=$found
    activate "$dial"
    xdotool key ctrl+a
    xdotool type --delay 20 "9,555"
    xdotool key Return
    got=$(await_modem 'A T D T 9 , 5 5 5 \r \r \n')
    [ "$got" = 'A T D T 9 , 5 5 5 \r \r \n' ] || fail "Dial... wrote: $got"
    main_active || fail "the main window is not active after Dial..."
else
    fail "Dial... opened no input box"
fi

# --- Help > About ----------------------------------------------------------
activate "$win"
xdotool key alt+h a
if poll "$step_limit" window_shown "About Quintabell"; then
    about=$found
    # 6795 x 4170 twips, centred: left (19200 - 6795) / 2, top (15360 - 4170) / 2.
    place=$(await_output "413 373 453 278" "$step_limit" geometry "$about")
    [ "$place" = "413 373 453 278" ] || fail "about window at $place"
    extents=$(xprop -id "$about" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')
    [ -z "$extents" ] || [ "$extents" = "0, 0, 0, 0" ] || fail "about window framed: $extents"
    xprop -id "$about" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE ||
        fail "the about window is not kept above"
    xprop -id "$about" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
        fail "the about window is in the task bar"
    # Still in front once the main window is clicked (on its title bar) and
    # active.
    xdotool mousemove "$((cx + 60))" "$((cy - 8))" click 1
    main_active || fail "a click did not activate the main window"
    top_window() {
        echo $(($(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*, //')))
    }
    top=$(await_output "$about" "$step_limit" top_window)
    [ "$top" = "$about" ] || fail "the about window went behind: top is $top"
    # The window manager's close does not close it; OK does.
    activate "$about"
    xdotool key alt+F4
    holds 1 about_window_shown || fail "alt+F4 closed the about window"
    xdotool mousemove $((413 + (5250 + 645) / 15)) $((373 + (3525 + 232) / 15)) click 1
    poll "$step_limit" no_about_window || fail "OK did not close the about window"
    main_active || fail "the main window is not active after OK"

    # Left open, it does not keep the program running.
    activate "$win"
    xdotool key alt+h a
    poll "$step_limit" about_window_shown || fail "the about window did not open again"
    stop
else
    fail "Help > About showed no window"
    stop
fi

finish
