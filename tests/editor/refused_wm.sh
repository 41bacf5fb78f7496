#!/usr/bin/env bash
# A character the phone book cannot store, as a user meets it under a real
# window manager with real input: OK tells which box holds it, and once the
# message is answered that box has the focus with its text selected, so
# what is typed next replaces it, whichever control had the focus before
# (another box, or the OK button clicked). Run it through on_openbox.sh:
#   on_openbox.sh refused_wm.sh EXECUTABLE
set -euo pipefail
exe=$1
work=$(mktemp -d)
app=""
trap '[ -n "$app" ] && kill "$app" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$exe" "$work/quintabell"
# shellcheck source=../support/drive_program.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/drive_program.sh"

# Whether the region (x y width height) of the screen shows the selection's
# colour, navy.
shows_selection() {
    local pixels
    pixels=$(import -window root -crop "$3x$4+$1+$2" -depth 8 rgb:- | od -An -v -tx1 -w3)
    grep -qx ' 00 00 80' <<<"$pixels"
}

# Boxes of the editor, left top width height in pixels of its client area.
box_last_name="195 68 151 19"
box_e_mail="135 320 166 19"

# One case: the box to put the character in, what to type there, how OK is
# given ("Enter in the middle initial" or "the OK button clicked"), and what
# to type once the message is answered.
run_case() {
    local label=$1 box=$2 bad=$3 ok=$4 good=$5 editor message after bx by bw bh x y ask another
    echo "--- $label"
    xdotool windowactivate --sync "$win" key alt+f n
    editor=$(next_active "$win")
    [ -n "$editor" ] || { fail "$label: the editor did not open"; return 1; }
    xdotool type --delay 20 "Ann"
    read -r bx by bw bh <<<"$box"
    xdotool mousemove --window "$editor" $((bx + bw / 2)) $((by + bh / 2)) click 1
    type_text "$bad"
    if [ "$ok" = enter ]; then
        xdotool key Tab Return # from the last name to the middle initial
    else
        xdotool mousemove --window "$editor" 362 246 click 1 # OK
    fi
    message=$(next_active "$win" "$editor")
    [ -n "$message" ] || { fail "$label: no message after OK"; return 1; }
    xdotool key Return
    after=$(next_active "$win" "$message")
    # Another window here is most often a further box: the one after OK
    # was not the message (the character did not arrive).
    [ "$after" = "$editor" ] ||
        { fail "$label: the editor is not active after the message (active: ${after:-none}$(
            [ -n "$after" ] && read -r _ _ w h <<<"$(geometry "$after")" && echo ", ${w}x$h"))"
          return 1; }
    read -r x y _ _ <<<"$(geometry "$editor")"
    # A busy machine (the sanitizer build, every core at work) may take a few
    # seconds to draw the editor active again.
    for _ in $(seq 100); do
        shows_selection $((x + bx)) $((y + by)) "$bw" "$bh" && break
        sleep 0.1
    done
    shows_selection $((x + bx)) $((y + by)) "$bw" "$bh" ||
        { fail "$label: the box named does not show its text selected"; return 1; }
    xdotool type --delay 20 "$good"
    xdotool key Return
    ask=$(next_active "$win" "$editor" "$message")
    [ -n "$ask" ] || { fail "$label: no question after OK"; return 1; }
    xdotool key y # Add this new entry?
    another=$(next_active "$win" "$editor" "$ask")
    [ -n "$another" ] || { fail "$label: no second question"; return 1; }
    xdotool key n # Do you wish to add another entry?
    for _ in $(seq 50); do
        [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$win" ] && return 0
        sleep 0.1
    done
    fail "$label: the main window is not active after the editor"
    return 1
}

start
if run_case "last name, Enter in the middle initial" "$box_last_name" "Kowal"$'\xc5\x81' enter Nowak &&
    run_case "e-mail, the OK button clicked" "$box_e_mail" $'a\xe2\x86\x92b' click ann@example.com; then
    stop
    # What was typed after the message replaced each refused text whole.
    {
        record Nowak Ann "" "" "" "" "" "" "()" "()" "()" "" ""
        record "" Ann "" "" "" "" "" "" "()" "()" "()" ann@example.com ""
    } >"$work/expected"
    cmp -s "$work/expected" "$work/quintabl.dat" ||
        fail "the book holds $(od -An -c "$work/quintabl.dat" | tr -s ' \n' ' ')"
fi

finish
